#pragma once

// The sign-in side of the service and the chat bot it talks through. A nonce registered with
// "/auth/nonce" waits in "/auth/poll" until the bot confirms it: after two polls in the flows
// "bot", "email" and "totp", or only when its bot link "/bot?start=login_<nonce>" is opened in the
// flow "manual". The flows "email" and "totp" then ask for an e-mail address and a mailed code,
// or for an authenticator code; the code "123456" is right, others cost an attempt. A confirmed
// sign-in hands out the stand-in's one token. With `inviter` the profile asks for the inviter
// code once.

#include "server_http.h"

#include <QString>

#include <cstdint>
#include <map>

namespace qv::standin {

inline constexpr char RIGHT_CODE[] = "123456";
inline constexpr char BOT_USERNAME[] = "qv_standin_bot";
inline constexpr char PROFILE_UID[] = "1000000001";

struct SignInOptions {
    QString flow = QStringLiteral("bot");  // "bot", "email", "totp" or "manual"
    bool inviter = false;
};

class SignInDesk {
public:
    SignInDesk(QString token, SignInOptions options);

    // Whether the path is the sign-in side's ("/auth...", "/bot", the inviter code).
    static bool serves(const QString& path);
    // Whether the path is answered without a token (the nonce, poll and step requests, the bot).
    static bool open_path(const QString& path);
    HttpResponse handle(const HttpRequest& request, std::int64_t now_ms);

private:
    struct Login {
        int polls = 0;
        bool confirmed = false;
        QString ticket;
    };
    struct Step {
        QString nonce;
        QString kind;
        QString email;
        int attempts = 3;
        std::int64_t resend_at_ms = 0;
    };

    HttpResponse poll(const HttpRequest& request);
    HttpResponse step(const QString& which, const HttpRequest& request, std::int64_t now_ms);
    HttpResponse bot(const HttpRequest& request);
    HttpResponse inviter(const QString& which, const HttpRequest& request);
    QByteArray confirmed_body() const;
    QByteArray step_body(const QString& ticket, const Step& step, std::int64_t now_ms) const;
    QString new_ticket();

    QString token_;
    SignInOptions options_;
    std::map<QString, Login> logins_;  // by nonce
    std::map<QString, Step> steps_;    // by ticket
    bool referral_prompt_;
    bool referral_closed_ = false;
    std::uint64_t next_ticket_ = 1;
};

}  // namespace qv::standin
