/*
 * Checks that the terms dialog fits its text area to a short text, stops at a maximum height and
 * scrolls beyond it, keeps only plain formatting tags, and exists once at a time.
 */
#include "qv_term_desktop/screens/referral/terms_view.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace qv::screens::referral;

TEST(TermsDialog, ShortTermsFitAndLongTermsScroll)
{
    TermsDialog brief(QStringLiteral("You receive 20% of what the users you invite pay."));
    EXPECT_LT(brief.area()->height(), TERMS_MAX_H);
    // The width left for the text: TERMS_W less 16 + 8 on either side, 48 in all, and less the
    // scroll bar. Wrapping depends on the width, so the label's height is comparable only at this
    // one.
    const int width = TERMS_W - 2 * (16 + 8) - TERMS_BAR;
    EXPECT_EQ(brief.area()->height(), brief.text_label()->heightForWidth(width) + 4);

    QStringList lines;
    for (int i = 0; i < 200; ++i) lines << QStringLiteral("Line %1 of the terms").arg(i);
    TermsDialog long_terms(lines.join(u'\n'));
    long_terms.show();
    EXPECT_EQ(long_terms.area()->height(), TERMS_MAX_H);
    EXPECT_GT(long_terms.area()->verticalScrollBar()->maximum(), 0);
}

TEST(TermsDialog, OnlyPlainFormattingTagsSurvive)
{
    TermsDialog dialog(QStringLiteral("<b>bold</b> <script>x</script> <a href=\"https://e.x\">link</a>"));
    const QString html = dialog.text_label()->text();
    EXPECT_TRUE(html.contains(QStringLiteral("<b>bold</b>")));
    EXPECT_FALSE(html.contains(QStringLiteral("<script>")));
    EXPECT_FALSE(html.contains(QStringLiteral("<a ")));
    EXPECT_FALSE(dialog.text_label()->openExternalLinks());
}

TEST(TermsDialog, OpeningTwiceRaisesTheOpenOne)
{
    TermsDialog* first = open_terms(QStringLiteral("first"));
    // The second text is dropped: the open dialog comes back with its first one.
    EXPECT_EQ(open_terms(QStringLiteral("second")), first);
    EXPECT_TRUE(first->text_label()->text().contains(QStringLiteral("first")));
    delete first;
    EXPECT_EQ(open_terms_dialog(), nullptr);
}
