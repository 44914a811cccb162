/*
 * Adds the Russian lists next to the English ones, so an exchange's inner map ends up with two
 * languages and steps() picks one by code. Both fillers cover the same fourteen exchanges, with
 * equal step counts in the same order, so a change in one can be compared with the other entry by
 * entry. Nothing in the code enforces this: an exchange left out here would give an empty guide in
 * Russian, with no fallback to English.
 */
#include "qv_term_desktop/screens/connections/key_guide.h"

// Russian steps of the key guide; the first step links the exchange's API-key page.

namespace qv::screens::connections::detail {

// The language code must also exist in the closing-step map, since steps() returns nothing for a
// language without a closing text. The Cyrillic text stands in the source as it is and becomes
// UTF-16 at compile time, so the file has to be saved in the encoding the compiler expects. PUBLIC
// KEY, SECRET KEY and PASSPHRASE stay in Latin letters, as in the English lists, because they name
// the form's fields and not the exchange's.
void add_russian(StepTable& table)
{
    // The link carries a Russian locale segment, so the page should show the labels quoted here;
    // the English link has none. The full stop inside the quoted address option is part of that
    // label and does not end the step. The unified account is again the one trading tick.
    table[QStringLiteral("bybit")][QStringLiteral("ru")] = {
        QStringLiteral("Перейдите в раздел API личного кабинета https://www.bybit.com/ru-RU/app/user/api-management"),
        QStringLiteral("Создать новый ключ"),
        QStringLiteral("API ключи, созданные системой"),
        QStringLiteral("В поле \"Название API ключа\" введите наименование ключа, например Quenvale"),
        QStringLiteral("Разрешения API-ключа: Чтение и запись"),
        QStringLiteral("Выберите \"Доступ к OpenAPI есть только у IP со специальным разрешением.\" и вставьте список "
                       "IP-адресов (ниже блок с ip адресами)"),
        QStringLiteral("В колонке \"Торговать\" поставьте галочку \"Единый торговый аккаунт\""),
        QStringLiteral("Нажмите \"Отправить\" и пройдите подтверждения. После появления окна с API-ключом вставьте "
                       "PUBLIC KEY и SECRET KEY в соответствующие поля ниже."),
    };
    // The inner map already holds the English list when this runs after add_english(), and this
    // line adds a second entry beside it. Seven own steps are stored, so steps() returns eight for
    // this exchange in either language.
    table[QStringLiteral("gateio")][QStringLiteral("ru")] = {
        QStringLiteral("Перейдите в раздел API личного кабинета https://www.gate.io/ru/myaccount/api_key_manage"),
        QStringLiteral("Создать API-ключ"),
        QStringLiteral("Торговый аккаунт"),
        QStringLiteral("В поле \"Примечание к API-ключу\" введите наименование ключа, например Quenvale"),
        QStringLiteral("Вставьте список IP-адресов в поле \"Разрешения IP\" (ниже блок с IP-адресами)"),
        QStringLiteral("В списке включите \"Спотовая торговля\" и \"Бессрочные фьючерсы\""),
        QStringLiteral("Нажмите \"Отправить\" и пройдите подтверждения. После появления окна с API-ключом вставьте "
                       "PUBLIC KEY и SECRET KEY в соответствующие поля ниже."),
    };
    // The Russian label also marks the whitelist as optional, and the step again asks for the
    // addresses without condition. The order matches the English list, with ticks in step four and
    // addresses in step five, so an edit to one step has its counterpart at the same position.
    table[QStringLiteral("bingx")][QStringLiteral("ru")] = {
        QStringLiteral("Перейдите в раздел API личного кабинета https://bingx.com/ru-ru/account/api"),
        QStringLiteral("Создать API"),
        QStringLiteral("В поле \"Название API-ключа\" введите наименование ключа, например Quenvale"),
        QStringLiteral("Поставьте галочки \"Спотовая торговля\" и \"Торговля бессрочными фьючерсами\""),
        QStringLiteral(
            "Вставьте список IP-адресов в поле \"Белый список IP-адресов (необязательно)\" (ниже блок с IP-адресами)"),
        QStringLiteral("Нажмите \"Подтвердить\" и пройдите подтверждения. После появления окна с API-ключом вставьте "
                       "PUBLIC KEY и SECRET KEY в соответствующие поля ниже."),
    };
    // The exchange calls the value a password with "API-токен" in brackets, while the form calls
    // it PASSPHRASE. Step five names both, since a reader could not connect the two from either
    // name alone. It stays ahead of the step that opens the window with the keys, because the user
    // sets this value on the exchange's form.
    table[QStringLiteral("bitget")][QStringLiteral("ru")] = {
        QStringLiteral("Перейдите в раздел API личного кабинета https://www.bitget.com/ru/account/newapi"),
        QStringLiteral("Создать API-ключ"),
        QStringLiteral("API-ключ, созданный системой"),
        QStringLiteral("В поле \"Примечание\" введите наименование ключа, например Quenvale"),
        QStringLiteral("Заполните на бирже поле \"Пароль (API-токен)\", сразу скопируйте его и вставьте в "
                       "соответствующее поле PASSPHRASE ниже"),
        QStringLiteral("Права: Чтение и запись"),
        QStringLiteral("В блоке \"Единый аккаунт\" поставьте галочки \"Управление\" и \"Торговля\""),
        QStringLiteral("Вставьте список IP-адресов в поле \"Привязать IP-адреса\" (ниже блок с IP-адресами)"),
        QStringLiteral("Нажмите \"Далее\" и пройдите подтверждения. После появления окна с API-ключом вставьте PUBLIC "
                       "KEY и SECRET KEY в соответствующие поля ниже."),
    };
    // The button label keeps the Latin "HMAC API" inside a Russian phrase. It belongs with the
    // system-created choice in step three: another key type could hand out credentials that don't
    // fit a public and secret pair. The address label allows a single address or a range.
    table[QStringLiteral("htx")][QStringLiteral("ru")] = {
        QStringLiteral("Перейдите в раздел API личного кабинета https://www.htx.com/ru-ru/apikey/"),
        QStringLiteral("Создать API-ключ"),
        QStringLiteral("Создан системой"),
        QStringLiteral("В поле \"Примечания\" введите наименование ключа, например Quenvale"),
        QStringLiteral("Поставьте галочку \"Торговля\""),
        QStringLiteral("Вставьте список IP-адресов в поле \"Привязать IP-адрес или диапазон IP (необязательно)\" (ниже "
                       "блок с IP-адресами)"),
        QStringLiteral("Нажмите \"Создать HMAC API\" и пройдите подтверждения. После появления окна с API-ключом "
                       "вставьте PUBLIC KEY и SECRET KEY в соответствующие поля ниже."),
    };
    // The exchange's label here is "Пароль API", and the form's field is still PASSPHRASE, so the
    // step has to keep both names. The trusted-only option is chosen before pasting, as the field
    // for the addresses appears after it. As in English, the step refers to "this list" and
    // depends on the address block being in view.
    table[QStringLiteral("kucoin")][QStringLiteral("ru")] = {
        QStringLiteral("Перейдите в раздел API личного кабинета https://www.kucoin.com/ru/account/api"),
        QStringLiteral("Создать API"),
        QStringLiteral("В поле \"Название API\" введите наименование ключа, например Quenvale"),
        QStringLiteral("Заполните на бирже поле \"Пароль API\", сразу скопируйте его и вставьте в соответствующее поле "
                       "PASSPHRASE ниже"),
        QStringLiteral("В блоке \"Ограничения API\" поставьте галочки \"Спотовая торговля\" и \"Фьючерсная торговля\""),
        QStringLiteral("В блоке \"Ограничения IP\" выберите \"Только доверенные IP\" и вставьте этот список IP-адресов "
                       "в появившееся поле"),
        QStringLiteral("Нажмите \"Далее\" и пройдите подтверждения. После появления окна с API-ключом вставьте PUBLIC "
                       "KEY и SECRET KEY в соответствующие поля ниже."),
    };
    // The two viewing boxes have the same names under spot and futures, so each step must name its
    // block or the user may tick one set and leave the other. The trading box differs: "Торговля"
    // for spot, "Размещение ордеров" for futures. The fee remark comes last, after the keys have
    // been pasted.
    table[QStringLiteral("mexc")][QStringLiteral("ru")] = {
        QStringLiteral("Перейдите в раздел API личного кабинета https://www.mexc.com/ru-RU/user/openapi"),
        QStringLiteral("В блоке \"Спот\" поставьте галочки \"Просмотр данных аккаунта\", \"Просмотр данных ордеров\" и "
                       "\"Торговля\""),
        QStringLiteral("В блоке \"Фьючерсы\" поставьте галочки \"Просмотр данных аккаунта\", \"Просмотр данных "
                       "ордеров\" и \"Размещение ордеров\""),
        QStringLiteral("В поле \"Примечания\" введите наименование ключа, например Quenvale"),
        QStringLiteral("Вставьте список IP-адресов в поле \"Привязать IP-адрес\" (ниже блок с IP-адресами)"),
        QStringLiteral("Нажмите \"Создать\" и пройдите подтверждения. После появления окна с API-ключом вставьте "
                       "PUBLIC KEY и SECRET KEY в соответствующие поля ниже."),
        QStringLiteral("Обратите внимание: за торговлю через API биржа MEXC берёт повышенную комиссию."),
    };
    // Five steps, beginning with the alias straight after the link, with no create click between.
    // The spot tick also covers margin trading, since the exchange offers the two as one box,
    // while futures has its own. The code is entered before the confirming click, after which the
    // keys appear.
    table[QStringLiteral("xt")][QStringLiteral("ru")] = {
        QStringLiteral("Перейдите в раздел API личного кабинета https://www.xt.com/ru/accounts/api"),
        QStringLiteral("В поле \"Псевдоним\" введите наименование ключа, например Quenvale"),
        QStringLiteral(
            "Вставьте список IP-адресов в поле \"Белый список IP (необязательно)\" (ниже блок с IP-адресами)"),
        QStringLiteral("Поставьте галочки \"Включить спотовую и маржинальную торговлю\" и \"Включить фьючерсы\""),
        QStringLiteral("Введите код подтверждения и нажмите \"Подтвердить\". После появления окна с API-ключом "
                       "вставьте PUBLIC KEY и SECRET KEY в соответствующие поля ниже."),
    };
    // The field is labelled just "Пароль", which could be taken for the account password, so the
    // step ties it to PASSPHRASE in the form and has it copied straight away. Confirmations again
    // come before the save click, and the keys are shown after both.
    table[QStringLiteral("weex")][QStringLiteral("ru")] = {
        QStringLiteral("Перейдите в раздел API личного кабинета https://www.weex.com/ru/account/api"),
        QStringLiteral("Создать новый API"),
        QStringLiteral("В поле \"Метка\" введите наименование ключа, например Quenvale"),
        QStringLiteral("Заполните на бирже поле \"Пароль\", сразу скопируйте его и вставьте в соответствующее поле "
                       "PASSPHRASE ниже"),
        QStringLiteral("Поставьте галочки \"Торговля на споте\" и \"Торговля фьючерсами\""),
        QStringLiteral("Вставьте список IP-адресов в поле \"IP-адрес\" (ниже блок с IP-адресами)"),
        QStringLiteral("Пройдите подтверждения и нажмите \"Сохранить\". После появления окна с API-ключом вставьте "
                       "PUBLIC KEY и SECRET KEY в соответствующие поля ниже."),
    };
    // The sum of 100 USD is written into the sentence in both languages, so a change in the
    // exchange's requirement means editing the two lists together. The markets are ticked after
    // the trade permission because they are found in a section of their own. The passphrase is
    // copied in step six, before the submit button on the left panel is clicked.
    table[QStringLiteral("okx")][QStringLiteral("ru")] = {
        QStringLiteral("Перейдите в раздел API личного кабинета https://www.okx.com/ru/account/my-api"),
        QStringLiteral("Создать API-ключ"),
        QStringLiteral("В поле \"Название API-ключа\" введите наименование ключа, например Quenvale"),
        QStringLiteral("В блоке \"Разрешения\" поставьте галочку \"Торговля\", затем в разделе \"Рынки\" отметьте "
                       "\"Спот и маржа\" и \"Бессрочные\". Обратите внимание: для создания API-ключа с правом торговли "
                       "биржа требует не менее 100 USD в сумме активов."),
        QStringLiteral("Вставьте список IP-адресов в поле \"Доверенные IP-адреса\" (ниже блок с IP-адресами)"),
        QStringLiteral("Заполните на бирже поле \"Пароль\", сразу скопируйте его и вставьте в соответствующее поле "
                       "PASSPHRASE ниже"),
        QStringLiteral("На панели слева нажмите \"Отправить всё\" и пройдите подтверждения. После появления окна с "
                       "API-ключом вставьте PUBLIC KEY и SECRET KEY в соответствующие поля ниже."),
    };
    // The hint names the test as "Тест соединения", the same words the Russian closing step uses,
    // so a renamed button has to be changed in both places. The waiting time of 10 minutes is
    // likewise repeated in the English list. The separator for this exchange depends on its code
    // alone, so the addresses are split by line breaks in Russian too.
    table[QStringLiteral("coinex")][QStringLiteral("ru")] = {
        QStringLiteral("Перейдите в раздел API личного кабинета https://www.coinex.com/ru/apikey"),
        QStringLiteral("Создать API"),
        QStringLiteral("В поле \"Примечание к API\" введите наименование ключа, например Quenvale"),
        QStringLiteral(
            "Вставьте список IP-адресов в поле \"Разрешённые IP-адреса\" (блок с IP-адресами ниже инструкции)."),
        QStringLiteral("В строке \"Права\" поставьте галочку \"Торговля\""),
        QStringLiteral("Нажмите \"Создать\" и пройдите подтверждения. После появления окна с API-ключом вставьте "
                       "PUBLIC KEY и SECRET KEY в соответствующие поля ниже."),
        QStringLiteral("Обратите внимание: если API-ключ не проходит Тест соединения, подождите 10 минут и повторите."),
    };
    // Step four ends with the click on "Изменить", and the next two steps make sense only inside
    // the editor it opens, so they can't be moved ahead of it. The futures tick may first require
    // opening a futures account, and the step says how, so that the user is not stuck there. Cross
    // margin has to be set by hand before trading, which is why the last entry opens with a
    // warning word.
    table[QStringLiteral("coinw")][QStringLiteral("ru")] = {
        QStringLiteral("Перейдите в раздел API личного кабинета https://www.coinw.com/ru_RU/api-management"),
        QStringLiteral("Создать API"),
        QStringLiteral("Введите наименование API-ключа, например Quenvale"),
        QStringLiteral("Пройдите подтверждения и создайте API-ключ. По умолчанию он создаётся с выключенной торговлей. "
                       "В списке появится блок с новым API-ключом. Нажмите \"Изменить\""),
        QStringLiteral("Поставьте галочки \"Спотовая торговля\" и \"Фьючерсная торговля\". Для фьючерсной торговли "
                       "система может потребовать фьючерсный счёт: чтобы открыть его, перейдите в раздел фьючерсной "
                       "торговли и нажмите \"Открыть счёт\" на торговой панели"),
        QStringLiteral("Ниже включите переключатель \"Ограничения по IP\" и вставьте в поле список IP-адресов (ниже "
                       "блок с IP-адресами)"),
        QStringLiteral("Нажмите \"Подтвердить\" и пройдите подтверждения. Затем вставьте PUBLIC KEY и SECRET KEY в "
                       "соответствующие поля ниже."),
        QStringLiteral("Важно! Перед началом торговли смените режим маржи в разделе фьючерсов на сайте или в мобильном "
                       "приложении. По умолчанию установлена изолированная маржа, а Velthorn поддерживает только "
                       "кросс-маржу. Биржа не принимает тип маржи в API-запросах на открытие позиций"),
    };
    // The button and field names stay in English here, unlike in the other Russian lists, and the
    // link is the same as in the English list, with no language segment. Copying the private key
    // before the authorising click is as vital as there, since it can't be read later. PUBLIC KEY
    // gets the address of the user's own account, not of the new API wallet.
    table[QStringLiteral("hyperliquid")][QStringLiteral("ru")] = {
        QStringLiteral("Перейдите в раздел API личного кабинета https://app.hyperliquid.xyz/API и подключите кошелёк, "
                       "которым торгуете"),
        QStringLiteral("В левое поле введите название ключа, например Quenvale"),
        QStringLiteral("Нажмите \"Generate\" — в соседнем поле появится адрес нового API-кошелька"),
        QStringLiteral("Нажмите \"Authorize API Wallet\" — откроется окно с полем \"Days Valid\" и приватным ключом"),
        QStringLiteral("Скопируйте \"Private Key\" из этого окна и вставьте его в поле SECRET KEY ниже. Сделайте это "
                       "ДО подтверждения: биржа предупреждает, что после авторизации ключ больше не будет доступен"),
        QStringLiteral("Нажмите \"Authorize\" и подтвердите подпись в своём кошельке. После этого скопируйте адрес "
                       "своего СЧЁТА — тот, которым вы вошли на биржу, — и вставьте его в поле PUBLIC KEY ниже"),
        QStringLiteral("Биржа не принимает белый список IP-адресов, поэтому API-ключ всегда имеет срок действия. При "
                       "создании ключа можете указать желаемый срок. После истечения срока действия ключа, вы можете "
                       "удалить старое подключение и создать новое таким же методом"),
    };
    // Two similar wallet addresses are in play: the one generated in step five and the one in the
    // first entry of the key list, and PUBLIC KEY takes the latter. It is therefore filled last,
    // after the authorising click has added the second entry. SECRET KEY is filled earlier, in
    // step six. The addresses are pasted and then added with a button, so pasting alone does not
    // finish that step.
    table[QStringLiteral("aster")][QStringLiteral("ru")] = {
        QStringLiteral("Перейдите в раздел API личного кабинета https://www.asterdex.com/ru/api-management"),
        QStringLiteral(
            "В блоке со списком адресов нажмите \"Сначала включите торговлю\" — если вы не сделали этого раньше"),
        QStringLiteral("Авторизовать новый API-кошелёк"),
        QStringLiteral("В поле \"Название API-кошелька\" введите наименование ключа, например Quenvale"),
        QStringLiteral("В поле \"Адрес API-кошелька\" нажмите \"Сгенерировать\""),
        QStringLiteral("В блоке ниже скопируйте приватный ключ и вставьте его в поле SECRET KEY ниже"),
        QStringLiteral(
            "В разделе \"Ограничения API\" поставьте галочки \"Торговля фьючерсами\" и \"Спотовая торговля\""),
        QStringLiteral("В поле \"Ограничения по IP\" вставьте список разрешённых IP-адресов из блока под этой "
                       "инструкцией и нажмите \"Добавить\""),
        QStringLiteral("Нажмите \"Авторизовать\""),
        QStringLiteral("В списке ключей появится вторая запись. Для поля PUBLIC KEY используйте \"Адрес API-кошелька\" "
                       "из первой записи списка"),
    };
}

}  // namespace qv::screens::connections::detail
