#pragma once

// The connection wizard's rules apart from its widgets: the card sizes for the wizard's size,
// which foot buttons are shown and enabled with which hint, how a guide step is drawn, and the
// notes of the key check rows.

#include "qv_term_desktop/screens/connections/connection_inputs.h"

#include <QString>

#include <optional>

namespace qv::design {
struct Palette;
}

namespace qv::screens::connections {

inline constexpr int CARD_W = 780;
inline constexpr int TERMS_W = 400;

struct WizardSizes {
    int card_w = 0;
    int card_max_h = 0;
    int terms_w = 0;  // 0 while the terms card is closed
    int terms_max_h = 0;
};
WizardSizes wizard_sizes(int width, int height, bool terms_open);

// What the foot's buttons and hint follow.
struct FootInput {
    int step = 0;
    bool has_exchange = false;
    bool name_given = false;
    bool has_route = true;  // also true while no registry is held
    bool terms_ticked = false;
    std::optional<QString> frozen_hint;
    bool has_result = false;
    bool savable = false;  // can_save of the current check states
};
struct FootState {
    bool next_visible = true;
    bool next_enabled = false;
    bool test_enabled = false;
    bool save_enabled = false;
    QString hint;
};
FootState foot_state(const FootInput& in);

// A guide step as rich text: runs in ASCII double quotes highlighted without the quotes, web
// addresses as links; everything else escaped.
QString step_html(const QString& step, const design::Palette& palette);

// The state a check row shows: its check state, or none before any test ("todo").
using RowState = std::optional<CheckState>;
// The note under a check row; empty for "todo".
QString check_note(CheckKey row, const RowState& state);
// The mark glyph and its palette role.
QString mark_glyph(const RowState& state);
QString mark_role(const RowState& state);

}  // namespace qv::screens::connections
