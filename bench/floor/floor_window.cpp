// The floor of start-up: a bare Qt program that opens a maximised main window holding a table,
// and prints the wall-clock time of its first paint ("first-paint-ms <milliseconds since the
// epoch>") on standard error, then quits. bench/process-figures compares the terminal with it.

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QHeaderView>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>

#include <cstdio>

namespace {

class FirstPaint : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            std::fprintf(stderr, "first-paint-ms %lld\n", QDateTime::currentMSecsSinceEpoch());
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen_ = false;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    QStandardItemModel model(20, 8);
    for (int column = 0; column < model.columnCount(); ++column) {
        model.setHeaderData(column, Qt::Horizontal, QStringLiteral("Column %1").arg(column + 1));
        for (int row = 0; row < model.rowCount(); ++row) {
            model.setItem(row, column, new QStandardItem(QString::number(row * column)));
        }
    }
    auto* table = new QTableView;
    table->setModel(&model);
    table->horizontalHeader()->setStretchLastSection(true);
    window.setCentralWidget(table);
    FirstPaint first_paint;
    window.installEventFilter(&first_paint);
    window.showMaximized();
    return app.exec();
}
