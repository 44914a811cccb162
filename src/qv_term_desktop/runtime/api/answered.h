#pragma once

// A reply of the core service awaited where its failure is shown. The client raises a refusal or
// a lost connection as ApiError and an answer that does not read as its model as the reading's
// own ValidationError; a screen that shows ApiError awaits through `answered`, so that an answer
// it cannot read reaches the same handling (status 0 and the reading's text as detail) instead of
// escaping the task.

#include "qv_term_desktop/async/task_scope.h"
#include "qv_term_desktop/runtime/api/errors.h"
#include "qv_term_desktop/wire/validation_error.h"

#include <utility>

namespace qv::api {

// The failure of an answer that could not be read.
inline ApiError unreadable_answer(const wire::ValidationError& error)
{
    return ApiError(0, QString::fromUtf8(error.what()));
}

template <class T>
async::Task<T> answered(async::Task<T> reply)
{
    try {
        co_return co_await std::move(reply);
    } catch (const wire::ValidationError& error) {
        throw unreadable_answer(error);
    }
}

}  // namespace qv::api
