#pragma once

// A combo whose closed face shows a short text per item while its list shows the full texts,
// and which keeps room for texts not yet among its items so it does not jump when they come.

#include <QComboBox>
#include <QStringList>

namespace qv::screens::binding {

class WideCombo : public QComboBox {
    Q_OBJECT

public:
    // The item data role of the short text.
    static constexpr int SHORT_ROLE = Qt::UserRole + 1;

    explicit WideCombo(QWidget* parent = nullptr);

    void reserve_width_for(const QStringList& texts);
    void setItemShortText(int index, const QString& text);
    // The text the closed combo paints.
    QString face_text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int face_width() const;

    QStringList reserved_;
};

}  // namespace qv::screens::binding
