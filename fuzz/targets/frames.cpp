// Stream frames and REST replies: the wire-model facility on received bytes. The first byte
// picks the reader, the rest is the message.

#include "fuzz_target.h"
#include "wire_readers.h"

#include "qv_term_contracts/chart.h"
#include "qv_term_contracts/events.h"
#include "qv_term_contracts/reference.h"
#include "qv_term_contracts/strategy.h"
#include "qv_term_contracts/views.h"

#include <QList>

QV_FUZZ_TARGET(frames)
{
    qv::fuzz::read_picked(input, [](unsigned char pick, std::string_view json) {
        // Eight divides 256 evenly, so each reader is reached by 32 of the possible bytes; byte
        // 12, for example, gives 4 and reads a list of BindingListView.
        switch (pick % 8) {
        // The three message parsers are called for their behaviour alone and the parsed value is
        // dropped, whereas the cases from 3 on pass through read_and_write.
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
            qv::fuzz::read_and_write<qv::contracts::BindingDetail>(json);
            break;
        case 4:
            qv::fuzz::read_and_write<QList<qv::contracts::BindingListView>>(json);
            break;
        case 5:
            qv::fuzz::read_and_write<qv::contracts::ChartView>(json);
            break;
        case 6:
            qv::fuzz::read_and_write<QList<qv::contracts::PositionView>>(json);
            break;
        default:
            // Remainder 7 is the only one left for the default; a new case needs a larger divisor
            // as well.
            qv::fuzz::read_and_write<QList<qv::contracts::AccountView>>(json);
            break;
        }
    });
}
