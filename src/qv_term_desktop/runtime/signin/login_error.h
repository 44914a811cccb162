#pragma once

// The failure of every sign-in operation: a reason code that the login dialog turns into text,
// the refusal's parameters, and a detail for the log that is never shown.

#include <nlohmann/json.hpp>

#include <QString>

#include <stdexcept>

namespace qv::signin {

class LoginError : public std::runtime_error {
public:
    explicit LoginError(QString reason, nlohmann::ordered_json params = nlohmann::ordered_json::object(),
                        QString detail = {})
        : std::runtime_error(reason.toStdString()),
          reason_(std::move(reason)),
          params_(params.is_object() ? std::move(params) : nlohmann::ordered_json::object()),
          detail_(detail.isEmpty() ? reason_ : std::move(detail))
    {}

    const QString& reason() const noexcept { return reason_; }
    const nlohmann::ordered_json& params() const noexcept { return params_; }
    const QString& detail() const noexcept { return detail_; }

private:
    QString reason_;
    nlohmann::ordered_json params_;
    QString detail_;
};

}  // namespace qv::signin
