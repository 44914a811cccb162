// qv-standin: a stand-in of the hosted service on this computer, for running and developing the
// terminal without the real service.
//
//   qv-standin [--port N] [--token T] [--seed S] [--scale N] [--faults RATE]
//              [--sign-in bot|email|totp|manual] [--inviter] [--pay-after SECONDS]
//              [--signer-keys FILE] [--signers N] [--flaky-signers N]
//              [--second-computer approves|asks]
//
// On start it prints the address and the token, the sign-in address and the bot's name, one
// "NAME=value" line each, as the terminal's connection settings name them.

#include "server.h"
#include "signer_desk.h"

#include "qv_term_desktop/runtime/identity/group.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

// Reads text as a number from lo to hi, both ends included, and tells whether that worked. The
// result is written as the last step, so after a refusal out still holds what the caller had in
// it. Fractions are accepted: callers that need a whole number cut the rest off themselves.
bool read_number(const QString& text, double lo, double hi, double& out)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || value < lo || value > hi) {
        return false;
    }
    out = value;
    return true;
}

}  // namespace

// Reads and checks the options before the server exists, so a wrong argument ends the program with
// code 2 and nothing started. Code 1 means the port could not be opened; otherwise the code comes
// from the event loop.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qv-standin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in of the hosted service on 127.0.0.1"));
    parser.addHelpOption();
    // The default is text like a typed value and goes through the same check. Port 0 lets the
    // system choose a free port.
    const QCommandLineOption port({QStringLiteral("port")}, QStringLiteral("Port to listen on (default: a free one)."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption token({QStringLiteral("token")},
                                   QStringLiteral("The one token to accept (default: a new random one)."),
                                   QStringLiteral("token"));
    const QCommandLineOption seed({QStringLiteral("seed")}, QStringLiteral("Seed of the market simulation."),
                                  QStringLiteral("seed"), QStringLiteral("1"));
    const QCommandLineOption scale({QStringLiteral("scale")},
                                   QStringLiteral("Multiplies bindings, positions and orders (1 to 1000)."),
                                   QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption faults({QStringLiteral("faults")},
                                    QStringLiteral("Rate (0 to 1) of injected faults per request or handshake."),
                                    QStringLiteral("rate"), QStringLiteral("0"));
    const QCommandLineOption sign_in({QStringLiteral("sign-in")},
                                     QStringLiteral("How the bot confirms a sign-in: bot (after two polls), email, "
                                                    "totp (then those steps, code 123456) or manual (only its link)."),
                                     QStringLiteral("flow"), QStringLiteral("bot"));
    const QCommandLineOption inviter({QStringLiteral("inviter")},
                                     QStringLiteral("The signed-in profile asks for the inviter code once."));
    const QCommandLineOption pay_after({QStringLiteral("pay-after")},
                                       QStringLiteral("Seconds after which a new invoice is found paid (0 to 86400)."),
                                       QStringLiteral("seconds"), QStringLiteral("20"));
    const QCommandLineOption signer_keys(
        {QStringLiteral("signer-keys")},
        QStringLiteral("Key file of the signer it plays (default: its development keys, which unpackaged terminals "
                       "trust with QVTERM_DEV_SIGNER_KEYS=1)."),
        QStringLiteral("file"));
    const QCommandLineOption signers({QStringLiteral("signers")},
                                     QStringLiteral("How many signers its registry lists (1 to 8); all keep the "
                                                    "device group."),
                                     QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption flaky({QStringLiteral("flaky-signers")},
                                   QStringLiteral("How many of the last signers miss every other device order, so "
                                                  "that an order is confirmed only partly until retried."),
                                   QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption second({QStringLiteral("second-computer")},
                                    QStringLiteral("Plays a second computer of the account: approves (it adds a "
                                                   "connection of its own and approves this computer's request after 8 "
                                                   "s) or asks (it waits for approval with the code it prints)."),
                                    QStringLiteral("role"));
    parser.addOptions(
        {port, token, seed, scale, faults, sign_in, inviter, pay_after, signer_keys, signers, flaky, second});
    // Ends the program by itself for --help, for an unknown option and for an option lacking its
    // value, so the lines below see a command line that parsed.
    parser.process(app);

    qv::standin::ServerOptions options;
    // Shared by the checks below. Each successful read overwrites it, so its value has to be
    // stored before the next check.
    double number = 0;
    if (!read_number(parser.value(port), 0, 65535, number)) {
        std::fprintf(stderr, "qv-standin: --port takes 0 to 65535\n");
        return 2;
    }
    // The check above keeps the value within 16 bits. A fraction is cut off: 8080.9 listens on
    // 8080.
    options.port = quint16(number);
    bool ok = false;
    // Read as an integer and not through read_number, because a double holds whole numbers exactly
    // only up to 2^53: 9007199254740993 would turn into 9007199254740992 and give another seed.
    // Negative numbers and fractions are refused.
    options.seed = parser.value(seed).toULongLong(&ok);
    if (!ok) {
        std::fprintf(stderr, "qv-standin: --seed takes a whole number\n");
        return 2;
    }
    if (!read_number(parser.value(scale), 1, 1000, number)) {
        std::fprintf(stderr, "qv-standin: --scale takes 1 to 1000\n");
        return 2;
    }
    options.scale = int(number);
    // Written straight into the options because the rate is a fraction and needs no cast.
    if (!read_number(parser.value(faults), 0, 1, options.fault_rate)) {
        std::fprintf(stderr, "qv-standin: --faults takes a rate from 0 to 1\n");
        return 2;
    }
    if (!read_number(parser.value(pay_after), 0, 86400, number)) {
        std::fprintf(stderr, "qv-standin: --pay-after takes 0 to 86400 seconds\n");
        return 2;
    }
    options.pay_after_s = int(number);
    // The limit comes from GroupOptions, but the help text of the option spells it out as 8, so
    // both have to change together.
    if (!read_number(parser.value(signers), 1, qv::standin::GroupOptions::MAX_SIGNERS, number)) {
        std::fprintf(stderr, "qv-standin: --signers takes 1 to %d\n", qv::standin::GroupOptions::MAX_SIGNERS);
        return 2;
    }
    options.group.signers = int(number);
    // The upper bound is the number of signers just stored, so this check has to follow the one
    // for --signers. With --signers 3, a value of 3 makes all of them flaky and 4 is refused.
    if (!read_number(parser.value(flaky), 0, options.group.signers, number)) {
        std::fprintf(stderr, "qv-standin: --flaky-signers takes 0 to the number of signers\n");
        return 2;
    }
    options.group.flaky_signers = int(number);
    // This option has no default: when it is not given, the role stays SecondComputer::none. Once
    // given, its value must be one of the two words, in lower case.
    if (parser.isSet(second)) {
        const QString role = parser.value(second);
        if (role == u"approves") {
            options.group.second = qv::standin::SecondComputer::approves;
        } else if (role == u"asks") {
            options.group.second = qv::standin::SecondComputer::asks;
        } else {
            std::fprintf(stderr, "qv-standin: --second-computer takes approves or asks\n");
            return 2;
        }
    }
    // Stored first and checked in place. The comparison is exact, so "Bot" is refused, while the
    // default "bot" takes the same path as a typed value.
    options.sign_in.flow = parser.value(sign_in);
    if (!QStringList{QStringLiteral("bot"), QStringLiteral("email"), QStringLiteral("totp"), QStringLiteral("manual")}
             .contains(options.sign_in.flow)) {
        std::fprintf(stderr, "qv-standin: --sign-in takes bot, email, totp or manual\n");
        return 2;
    }
    options.sign_in.inviter = parser.isSet(inviter);
    options.token = parser.value(token);
    options.signer_keys = parser.value(signer_keys);
    // A token travels in a header and a subprotocol name: only token characters fit there.
    for (const QChar c : options.token) {
        // isLetterOrNumber also accepts letters and digits of other scripts, such as é, so the
        // bound of 128 is what keeps the token to ASCII.
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && QStringLiteral("-._~+").indexOf(c) < 0) {
            std::fprintf(stderr, "qv-standin: --token takes letters, digits and -._~+ only\n");
            return 2;
        }
    }

    qv::standin::StandinServer server(options);
    // Has to succeed before any address is printed: with port 0 the real port is known only once
    // the server listens. The error message names the port asked for, which is 0 when none was
    // given.
    if (!server.listen()) {
        std::fprintf(stderr, "qv-standin: cannot listen on 127.0.0.1:%u\n", unsigned(options.port));
        return 1;
    }
    // The token is taken from the server and not from the options, where it is empty when --token
    // was not given and a random one is used.
    std::printf("QVTERM_API_URL=%s\nQVTERM_API_TOKEN=%s\n", qPrintable(server.base_url()), qPrintable(server.token()));
    // Sign-in is served at the same address as the rest, so both address settings carry the same
    // value.
    std::printf("QVTERM_AUTH_API_URL=%s\nQVTERM_BOT_USERNAME=%s\n", qPrintable(server.base_url()),
                qv::standin::BOT_USERNAME);
    std::printf("qv-standin: the bot confirms a sign-in at %s/bot?start=login_<nonce>\n",
                qPrintable(server.base_url()));
    std::printf("qv-standin: serving seed %llu, scale %d, faults %.3f on %s\n",
                static_cast<unsigned long long>(options.seed), options.scale, options.fault_rate,
                qPrintable(server.base_url()));
    // The signer desk may be absent, so the pointer is tested before its group is asked. The code
    // is empty unless the second computer plays the asking role.
    if (const auto* desk = server.signer(); desk && !desk->group().second_code().isEmpty()) {
        std::printf("qv-standin: the second computer waits for approval with code %s\n",
                    qPrintable(qv::identity::pair_code_text(desk->group().second_code())));
    }
    // Output to a pipe is held in a buffer, and exec blocks from here on. Without the flush, a
    // program that started this one and waits for the settings would not see them.
    std::fflush(stdout);
    return app.exec();
}
