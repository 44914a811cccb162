// A reply body is read whole, with zeroed room past its end that lets the JSON reader read it
// where it stands.

#include "qv_term_desktop/runtime/net/net.h"
#include "qv_term_desktop/wire/model.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <algorithm>

using namespace qv;

namespace {

TEST(NetReadBody, ReadsWhatIsLeftWithZeroedRoomAfterIt)
{
    for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(63), qsizetype(300000)}) {
        SCOPED_TRACE(size);
        QByteArray sent(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i) {
            sent[i] = char('a' + i % 26);
        }
        QBuffer device(&sent);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        // What was read already is not read again.
        const qsizetype skipped = std::min<qsizetype>(size, 1);
        device.read(skipped);
        QByteArray body = net::read_body(device);
        EXPECT_EQ(body, sent.mid(skipped));
        EXPECT_TRUE(device.atEnd());
        const qsizetype room = body.data_ptr().freeSpaceAtEnd();
        ASSERT_GE(room, static_cast<qsizetype>(wire::READ_PADDING));
        const char* end = body.constData() + body.size();
        EXPECT_TRUE(std::all_of(end, end + wire::READ_PADDING, [](char c) { return c == 0; }));
    }
}

TEST(NetReadBody, AClosedDeviceGivesNothing)
{
    QBuffer device;
    EXPECT_TRUE(net::read_body(device).isEmpty());
}

}  // namespace
