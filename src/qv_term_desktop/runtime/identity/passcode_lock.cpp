/*
 * Sets, checks and changes the passcode that opens the session store, and keeps the device key
 * sealed under the same passcode. A passcode is turned into a key by derive() on a worker, and the
 * store is then unlocked or set with that key. The number of failed attempts lives in the store,
 * and reaching the limit wipes the store and removes the device key, as signing out does. change()
 * goes through attempt() first, so a wrong current passcode counts there as well.
 */
#include "qv_term_desktop/runtime/identity/passcode_lock.h"

#include "qv_term_desktop/async/worker.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/identity/bytes.h"
#include "qv_term_desktop/runtime/identity/device_errors.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <new>

namespace qv::identity {
namespace {

const qv::log::Module logger("qv_term_desktop.identity.passcode");

// Holds a passcode copy for a worker and wipes it once the worker is done with it.
struct SecretText {
    explicit SecretText(QString text) : text(std::move(text)) {}
    ~SecretText() { wipe(text); }
    QString text;
};

// Runs a change of the device key on a worker and waits for it to end even when the task is
// cancelled meanwhile: the key and the lock record must never be left bound to different
// passcodes because the prompt was closed in the middle.
async::Task<void> run_to_end(std::function<void()> work)
{
    // The exception travels as a plain value because QtConcurrent would replace one that is not a
    // QException with QUnhandledException, and change() has to catch DeviceKeyError by its type.
    QFuture<std::exception_ptr> future = QtConcurrent::run([work = std::move(work)]() -> std::exception_ptr {
        try {
            work();
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    });
    const std::exception_ptr failure = co_await future;
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace

PasscodeLock::PasscodeLock(SessionStore& store, DeviceLock* device, Kdf kdf, ParamsFactory params)
    : store_(store), device_(device), kdf_(std::move(kdf)), params_(std::move(params))
{}

bool PasscodeLock::is_set() const
{
    return store_.has_passcode();
}

std::optional<QString> PasscodeLock::tag() const
{
    const auto record = store_.passcode_kdf();
    // A missing record is passed on as a null pointer; without readable parameters there is no
    // tag.
    const auto params = KdfParams::from_record(record ? &*record : nullptr);
    return params ? std::optional<QString>(params->tag()) : std::nullopt;
}

bool PasscodeLock::guards_device() const
{
    return device_ && device_->exists();
}

bool PasscodeLock::device_shared() const
{
    return device_ && device_->shared();
}

QList<SavedAccount> PasscodeLock::accounts() const
{
    return store_.accounts();
}

async::Task<QByteArray> PasscodeLock::derive(QString passcode, KdfParams params)
{
    // The worker's closure shares ownership of the secret, so the text stays valid for the
    // derivation even if this coroutine ends first, and is wiped when the last owner lets go. The
    // kdf is copied for the same reason: the worker uses no member of this object.
    auto secret = std::make_shared<SecretText>(std::move(passcode));
    wipe(passcode);
    auto work = [secret, params, kdf = kdf_] { return kdf(secret->text, params); };
    co_return co_await async::run_on_worker(std::move(work));
}

async::Task<void> PasscodeLock::create(QString passcode)
{
    if (const auto problem = passcode_problem(passcode)) {
        wipe(passcode);
        throw PasscodeRejected(*problem);
    }
    const KdfParams params = params_();
    QByteArray key = co_await derive(std::move(passcode), params);
    WipeOnExit wipe_key(key);
    // The record must hold the very parameters the key was derived with, since attempt() reads
    // them back to derive the same key again.
    store_.set_passcode(key, params.to_record());
}

async::Task<Attempt> PasscodeLock::attempt(QString passcode)
{
    // The limit can already be reached on entry, for example when the program ended after the last
    // attempt was counted but before lock_out() ran. The sign-out is then completed without trying
    // the passcode.
    if (store_.failed_attempts() >= MAX_ATTEMPTS) {
        wipe(passcode);
        co_return lock_out();
    }
    // Counted before the derivation: ending the program meanwhile cannot spare an attempt.
    const int count = store_.note_attempt();
    const auto record = store_.passcode_kdf();
    const auto params = KdfParams::from_record(record ? &*record : nullptr);
    QByteArray key;
    if (!params) {
        logger()->warn("Параметры пароля на диске не читаются: попытка считается неверной");
        wipe(passcode);
    } else {
        // Failures are sorted by whether they say anything about the passcode. An invalid argument
        // leaves the key empty and counts as a wrong passcode, and a cancelled derivation stays
        // counted too; running out of memory or another error gives the attempt back and is
        // reported as PasscodeCheckFailed.
        try {
            key = co_await derive(std::move(passcode), *params);
        } catch (const std::invalid_argument& e) {
            logger()->warn("Ключ пароля не получен ({}): попытка считается неверной", e.what());
        } catch (const async::Cancelled&) {
            throw;
        } catch (const std::bad_alloc&) {
            store_.give_back_attempt();
            logger()->warn("Ключ пароля не получен: не хватило памяти; попытка не засчитана");
            throw PasscodeCheckFailed("the passcode derivation ran out of memory");
        } catch (const std::exception& e) {
            store_.give_back_attempt();
            logger()->warn("Ключ пароля не получен ({}); попытка не засчитана", e.what());
            throw PasscodeCheckFailed(e.what());
        }
    }
    WipeOnExit wipe_key(key);
    bool opened = false;
    // An empty key means that none was derived, so the store is not asked and the attempt goes on
    // as a wrong one.
    if (!key.isEmpty()) {
        try {
            opened = store_.unlock(key);
        } catch (const ProtectionUnavailable&) {
            store_.give_back_attempt();  // protection could not be asked: nothing was judged
            throw;
        }
    }
    if (opened) {
        store_.reset_attempts();
        co_return Attempt{true, MAX_ATTEMPTS, false};
    }
    // count already includes this attempt, so the last permitted wrong passcode locks out at once.
    // With a limit of 10, the third wrong one would leave 7.
    if (count >= MAX_ATTEMPTS) {
        co_return lock_out();
    }
    co_return Attempt{false, MAX_ATTEMPTS - count, false};
}

async::Task<Attempt> PasscodeLock::change(QString current, QString next)
{
    // The new passcode is judged first, so an unsuitable one costs no attempt.
    if (const auto problem = passcode_problem(next)) {
        wipe(current);
        wipe(next);
        throw PasscodeRejected(*problem);
    }
    auto current_secret = std::make_shared<SecretText>(current);
    auto next_secret = std::make_shared<SecretText>(next);
    wipe(current);
    // A wrong current passcode ends the change here with the attempts left or the lock-out in the
    // result, before anything is re-sealed.
    const Attempt checked = co_await attempt(current_secret->text);
    if (!checked.ok) {
        co_return checked;
    }
    const KdfParams params = params_();
    QByteArray key = co_await derive(next_secret->text, params);
    WipeOnExit wipe_key(key);
    // Read before set_passcode() replaces the record, because afterwards tag() would describe the
    // new parameters.
    const std::optional<QString> old_tag = tag();
    const QString new_tag = params.tag();
    DeviceLock* device = guards_device() ? device_ : nullptr;
    bool device_changed = false;
    if (device) {
        try {
            // The device key is changed before the store: if the store then fails, both passcodes
            // are still at hand to undo this step. The closure holds a plain pointer to the
            // device, which must outlive the work.
            auto work = [device, current_secret, next_secret, old_tag, new_tag] {
                device->change(current_secret->text, next_secret->text, old_tag, new_tag);
            };
            co_await run_to_end(std::move(work));
            device_changed = true;
        } catch (const DeviceKeyError& e) {
            // An error that is not replaceable stops the change while the store still has its old
            // record. Otherwise the device key is given up and the passcode change goes on;
            // device_changed stays false, so nothing is undone later.
            if (!e.replaceable()) {
                throw;
            }
            logger()->warn("Ключ устройства не перезапечатан ({}): он удаляется", e.what());
            delete_device_key();
        }
    }
    // The exception is kept for later because co_await is not allowed inside a catch handler, and
    // the undo below has to wait for a worker.
    std::exception_ptr failure;
    try {
        store_.set_passcode(key, params.to_record());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Put the device key back under the current passcode so that it still matches the lock
        // record that stays.
        if (device_changed && old_tag) {
            try {
                auto undo = [device, current_secret, next_secret, old_tag, new_tag] {
                    // Passcodes and tags swap places, as the key is now sealed under the new ones.
                    device->change(next_secret->text, current_secret->text, new_tag, *old_tag);
                };
                co_await run_to_end(std::move(undo));
            } catch (const std::exception& e) {
                // A failed undo is only logged, so the caller still gets the store's original
                // error.
                logger()->error("Ключ устройства не возвращён под прежний пароль: {}", e.what());
            }
        }
        std::rethrow_exception(failure);
    }
    logger()->info("Пароль изменён");
    co_return checked;
}

void PasscodeLock::sign_out()
{
    store_.wipe();
    delete_device_key();
}

Attempt PasscodeLock::lock_out()
{
    store_.wipe();
    delete_device_key();
    logger()->warn("{} неверных попыток ввода пароля: выполнен выход из всех аккаунтов на этом компьютере",
                   MAX_ATTEMPTS);
    return Attempt{false, 0, true};
}

void PasscodeLock::delete_device_key()
{
    if (!device_) {
        return;
    }
    try {
        device_->remove();
    } catch (const std::exception& e) {
        // Errors are logged and not passed on, so that a sign-out, a lock-out or a passcode change
        // can finish even when the key cannot be removed.
        logger()->error("Ключ устройства не удалён: {}", e.what());
    }
}

}  // namespace qv::identity
