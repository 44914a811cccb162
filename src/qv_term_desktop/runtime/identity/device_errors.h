#pragma once

#include <QString>

#include <stdexcept>

namespace qv::identity {

// A failure of the device key: `reason` "missing", "mismatch", "broken" or "tpm", and a short
// detail that reaches only the log. Text: "reason: detail", or the reason alone.
class DeviceKeyError : public std::runtime_error {
public:
    explicit DeviceKeyError(QString reason, QString detail = {})
        : std::runtime_error((detail.isEmpty() ? reason : reason + QStringLiteral(": ") + detail).toStdString()),
          reason(std::move(reason)),
          detail(std::move(detail))
    {}
    // After one of these the caller may delete the key and make a new one.
    bool replaceable() const
    {
        return reason == QLatin1String("broken") || reason == QLatin1String("missing") ||
               reason == QLatin1String("mismatch");
    }

    QString reason;
    QString detail;
};

}  // namespace qv::identity
