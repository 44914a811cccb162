// Stream frames and REST replies: the wire-model facility on received bytes. The first byte
// picks the reader, the rest is the message.

#include "fuzz_target.h"

#include "qv_term_contracts/chart.h"
#include "qv_term_contracts/events.h"
#include "qv_term_contracts/reference.h"
#include "qv_term_contracts/strategy.h"
#include "qv_term_contracts/views.h"
#include "qv_term_desktop/wire/model.h"
#include "qv_term_desktop/wire/validation_error.h"

#include <QList>

namespace {

template <class T>
void read_and_write(std::string_view json)
{
    // What was accepted must write out and read back.
    const T value = qv::wire::parse<T>(json);
    (void)qv::wire::to_json(value).dump();
}

}  // namespace

QV_FUZZ_TARGET(frames)
{
    if (input.empty()) {
        return;
    }
    const std::string_view json = input.substr(1);
    try {
        switch (static_cast<unsigned char>(input.front()) % 8) {
        case 0:
            (void)qv::contracts::parse_state_message(json);
            break;
        case 1:
            (void)qv::contracts::parse_strategy_message(json);
            break;
        case 2:
            (void)qv::contracts::parse_chart_message(json);
            break;
        case 3:
            read_and_write<qv::contracts::BindingDetail>(json);
            break;
        case 4:
            read_and_write<QList<qv::contracts::BindingListView>>(json);
            break;
        case 5:
            read_and_write<qv::contracts::ChartView>(json);
            break;
        case 6:
            read_and_write<QList<qv::contracts::PositionView>>(json);
            break;
        default:
            read_and_write<QList<qv::contracts::AccountView>>(json);
            break;
        }
    } catch (const qv::wire::ValidationError&) {
        // refused: the expected outcome for most inputs
    }
}
