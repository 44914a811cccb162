/*
 * Draws the computer-group block and the pairing dialog in states that would otherwise need
 * several signers and computers. A stub signer keeps the block's own load waiting, and each sheet
 * then sets its state directly with show_group() or delivered(). The helpers make accounts, device
 * statuses and signer answers whose key references and signer names have to agree with one
 * another. The builders are offered as a table of names and functions, so a widget comes into
 * being when its entry is called.
 */
#include "devices_sheets.h"

#include "qv_term_desktop/async/waits.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/identity/group.h"
#include "qv_term_desktop/screens/security/devices_block.h"
#include "qv_term_desktop/screens/security/pair_dialog.h"
#include "qv_term_desktop/screens/security/security_dialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

namespace qv::gallery {

namespace {

// The computer that the sheets are drawn for: status_at() names it as the device of each status.
const QString THIS = QStringLiteral("BHRoaXMtY29tcHV0ZXI=");
const QString APPROVED = QStringLiteral("BGFwcHJvdmVkLWNvbXB1dGVy");
// In the group sheet EU lists this key as a member, while US has it neither among the members nor
// among the removed.
const QString HALF_APPROVED = QStringLiteral("BGhhbGYtYXBwcm92ZWQ=");
// In the group sheet EU still lists this key as a member, while US already has it among the
// removed.
const QString HALF_REMOVED = QStringLiteral("BGhhbGYtcmVtb3ZlZA==");
const QString EU = QStringLiteral("eu-1");
const QString US = QStringLiteral("us-1");

// Its device key is never ready: the block's own load waits while the sheet shows set data.
class WaitingSigner : public signing::Signer {
public:
    async::Task<std::optional<QString>> code(QObject*, QString) override { co_return std::nullopt; }
    // This and the other stubs finish at once with an empty result; device() is the one that
    // waits.
    async::Task<QList<contracts::MandateInput>> mandates(QString, identity::MandateBuilder) override { co_return {}; }
    async::Task<QList<QList<QString>>> orders(QString, QList<identity::JsonValue>,
                                              std::optional<signing::Targets>) override
    {
        co_return {};
    }
    async::Task<std::optional<QString>> device() override
    {
        // An hour is far longer than a sheet takes to draw. Returning nullopt at once would be an
        // answer in itself and could replace the state set by show_group().
        co_await async::sleep(std::chrono::hours(1));
        co_return std::nullopt;
    }
    QList<identity::SignerKey> receipt_keys() const override { return {}; }
    async::Task<signing::RegistryPtr> registry(api::CoreApiClient&, bool) override { co_return signing::RegistryPtr(); }
    async::Task<> remember_group(int) override { co_return; }
    async::Task<> forget_key() override { co_return; }
};

// The block in a plain pane of the security dialog's width, with the service parts it stands on.
class DevicesPane : public QWidget {
public:
    DevicesPane() : api_(QStringLiteral("http://127.0.0.1:9"))
    {
        setFixedWidth(screens::security::SECURITY_W);
        auto* column = new QVBoxLayout(this);
        // The hooks hold pointers to the two members below. They are already built here, because
        // members are constructed before the constructor's body runs.
        block =
            new screens::security::DevicesBlock(screens::security::DevicesHooks{&api_, &signer_, [](QString) {}}, this);
        column->addWidget(block);
    }
    // The block is deleted by hand because it holds pointers to api_ and signer_. Left to QWidget,
    // it would go with the other children in the base destructor, after both members are gone.
    // Deleting a child also takes it off its parent's list, so it isn't deleted twice.
    ~DevicesPane() override { delete block; }

    screens::security::DevicesBlock* block;

private:
    api::CoreApiClient api_;
    WaitingSigner signer_;
};

contracts::AccountView connection(const char* exchange, const char* label, const char* key_ref,
                                  std::optional<QString> signer)
{
    contracts::AccountView out;
    out.exchange = QString::fromLatin1(exchange);
    out.label = QString::fromLatin1(label);
    out.has_credential = true;
    out.key_ref = QString::fromLatin1(key_ref);
    out.signer = std::move(signer);
    return out;
}

QList<contracts::AccountView> connections()
{
    // The third account has no signer. Its key reference is the one that status_at() reports as
    // unowned, and the first two are those it reports under owns, so these texts must change
    // together.
    return {connection("binance", "Main Binance", "kr-binance-1", EU), connection("okx", "Main OKX", "kr-okx-2", US),
            connection("bybit", "Old Bybit", "kr-bybit-3", std::nullopt)};
}

identity::DeviceStatus status_at(QList<QString> members, QList<QString> removed, bool revoked = false)
{
    identity::DeviceStatus out;
    out.device = THIS;
    out.members = std::move(members);
    out.revoked = revoked;
    // A revoked computer owns neither key: the flag turns both entries to false at once.
    out.owns = {{QStringLiteral("kr-binance-1"), !revoked}, {QStringLiteral("kr-okx-2"), !revoked}};
    out.revoked_members = std::move(removed);
    out.unowned = {QStringLiteral("kr-bybit-3")};
    out.pair_pending = false;
    return out;
}

signing::Answer answer(const QString& signer, std::optional<identity::DeviceStatus> status)
{
    // With no status the answer carries just the signer's name, which is how the group sheet shows
    // a signer whose answer can't be used.
    return signing::Answer{signing::Route{signer, std::nullopt, {}}, std::move(status), std::nullopt};
}

// Two signers hold the keys and disagree about two computers; a third answered unverifiably.
std::unique_ptr<QWidget> group()
{
    auto pane = std::make_unique<DevicesPane>();
    // The last list repeats the signers of connections() in the same order: EU, US and none for
    // the third account. The signer "asia-1" answers but holds no key of these accounts.
    signing::Group shown{THIS,
                         {answer(EU, status_at({THIS, APPROVED, HALF_APPROVED, HALF_REMOVED}, {})),
                          answer(US, status_at({THIS, APPROVED}, {HALF_REMOVED})),
                          answer(QStringLiteral("asia-1"), std::nullopt)},
                         QList<std::optional<QString>>{EU, US, std::nullopt}};
    pane->block->show_group(THIS, connections(), std::move(shown));
    // The approve row open, with a code typed.
    pane->block->approve_other()->click();
    pane->block->code_field()->setText(QStringLiteral("3904 6215"));
    return pane;
}

std::unique_ptr<QWidget> no_key()
{
    auto pane = std::make_unique<DevicesPane>();
    // Neither a device key nor a group is passed, yet the accounts are, so the block is drawn for
    // a computer that has connections but no key.
    pane->block->show_group(std::nullopt, connections(), std::nullopt);
    return pane;
}

std::unique_ptr<QWidget> revoked()
{
    auto pane = std::make_unique<DevicesPane>();
    signing::Group shown{
        THIS,
        {answer(EU, status_at({APPROVED}, {THIS}, true)), answer(US, status_at({APPROVED}, {THIS}, true))},
        QList<std::optional<QString>>{EU, US, std::nullopt}};
    pane->block->show_group(THIS, connections(), std::move(shown));
    return pane;
}

std::unique_ptr<screens::security::PairDialog> pair_dialog()
{
    // The concrete dialog type is returned so that pair_partial() can call delivered() on it;
    // pair_waiting() returns it untouched. The hooks are left at their defaults.
    return std::make_unique<screens::security::PairDialog>(screens::security::DevicesHooks{}, THIS, connections(),
                                                           QStringLiteral("04718253"), std::nullopt);
}

std::unique_ptr<QWidget> pair_waiting()
{
    return pair_dialog();
}

// One signer confirmed the request; the other is still to confirm, with a retry.
std::unique_ptr<QWidget> pair_partial()
{
    auto dialog = pair_dialog();
    // EU's delivery carries an empty JSON object as its reply and US's carries none, and that
    // alone tells the confirmed signer from the waiting one. The retry callback ends at once with
    // an empty list.
    dialog->delivered(
        {signing::Delivery{signing::Route{EU, std::nullopt, {}}, identity::JsonValue::object(), std::nullopt},
         signing::Delivery{signing::Route{US, std::nullopt, {}}, std::nullopt, std::nullopt}},
        [](QList<std::optional<QString>>) -> async::Task<QList<signing::Delivery>> { co_return {}; });
    return dialog;
}

}  // namespace

std::vector<std::pair<const char*, std::unique_ptr<QWidget> (*)()>> devices_sheets()
{
    // The table holds functions, not widgets, so asking for it builds nothing and each call of an
    // entry gives a new widget.
    return {
        {"security-devices-group", group},       {"security-devices-no-key", no_key},
        {"security-devices-revoked", revoked},   {"security-pair-waiting", pair_waiting},
        {"security-pair-partial", pair_partial},
    };
}

}  // namespace qv::gallery
