// The floor the program's window is measured against: a bare Qt Widgets
// window with the program's controls at their places, built in code with
// plain Qt calls and Qt's defaults (fonts, style, no icons, no
// translations). On Enter on its calculate button (which has the focus at
// start) it fills the same table the program shows, in a QTableWidget sized
// like the program's grid (so that fret 24's cell lands on the same pixels),
// and puts its frame on the work area with setGeometry().
//
// window_driver times it from outside, the same way as the program.

#include "fretcalc/fret_table.h"

#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Расчет грифа"));
    window.move(192, 114);
    window.resize(669, 199);
    const auto place = [&window](auto *widget, int x, int y, int w, int h) {
        widget->setParent(&window);
        widget->setGeometry(x, y, w, h);
        return widget;
    };
    place(new QLabel(QStringLiteral("Длина мензуры")), 408, 32, 81, 13);
    auto *scaleLength = place(new QLineEdit(QStringLiteral("648")), 520, 32, 33, 21);
    place(new QLabel(QStringLiteral("количество ладов")), 408, 64, 97, 13);
    auto *fretCount = place(new QLineEdit(QStringLiteral("24")), 521, 64, 32, 21);
    auto *calculate = place(new QPushButton(QStringLiteral("Рассчитать")), 432, 104, 75, 25);
    auto *close = place(new QPushButton(QStringLiteral("&Close")), 520, 104, 75, 25);
    auto *grid = place(new QTableWidget(4, 2), 8, 22, 375, 29);
    grid->setHorizontalHeaderLabels({QStringLiteral(" Лады"), QStringLiteral(" Расстояние от верхнего порожка")});
    grid->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setMinimumSectionSize(1);
    grid->verticalHeader()->setDefaultSectionSize(25);
    grid->horizontalHeader()->setFixedHeight(25);
    grid->setColumnWidth(0, 65);
    grid->setColumnWidth(1, 296);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // As in the program: Enter on the focused button calculates, Tab goes
    // from it to the scale length box.
    calculate->setAutoDefault(true);
    QWidget::setTabOrder(calculate, scaleLength);
    QWidget::setTabOrder(scaleLength, fretCount);
    QWidget::setTabOrder(fretCount, grid);
    QWidget::setTabOrder(grid, close);
    calculate->setFocus();
    QObject::connect(close, &QPushButton::clicked, &window, &QWidget::close);
    QObject::connect(calculate, &QPushButton::clicked, &window, [&] {
        std::vector<fretcalc::FretRow> rows;
        try {
            rows = fretcalc::CalculateFretTable(scaleLength->text().toStdString(), fretCount->text().toStdString());
        } catch (...) {
            return;
        }
        grid->setRowCount(static_cast<int>(rows.size()));
        for (int row = 0; row < grid->rowCount(); ++row) {
            const fretcalc::FretRow &fret = rows[static_cast<std::size_t>(row)];
            grid->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(fret.numberText)));
            grid->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(fret.distanceText)));
        }
        grid->resize(365, 630);
        const QRect frame = window.frameGeometry(), client = window.geometry();
        const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                               frame.right() - client.right(), frame.bottom() - client.bottom());
        window.setGeometry(QGuiApplication::primaryScreen()->availableGeometry().marginsRemoved(margins));
    });
    window.show();
    return app.exec();
}
