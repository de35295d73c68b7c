// The floor the program's window is measured against: a bare Qt Widgets
// window with the program's controls at their places, built in code with
// plain Qt calls and Qt's defaults (fonts, style, no icons, no
// translations). As in the program, the controls lie on a client area in a
// scroll area that shows its bars where the window is smaller than they
// reach. On Enter on its calculate button (which has the focus at start) it
// fills the same table the program shows, in a QTableWidget sized like the
// program's grid (so that fret 24's cell lands on the same pixels), and puts
// its frame on the work area with setGeometry().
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
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include <utility>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Расчет грифа"));
    window.move(192, 114);
    window.resize(669, 199);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scrollArea = new QScrollArea;
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setFocusPolicy(Qt::NoFocus);
    scrollArea->setWidgetResizable(true);
    layout->addWidget(scrollArea);
    auto *clientArea = new QWidget;
    scrollArea->setWidget(clientArea);
    const auto place = [clientArea](auto *widget, int x, int y, int w, int h) {
        widget->setParent(clientArea);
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
    // The client area is as large as its controls reach.
    const auto fitClientArea = [clientArea] {
        const QRect extent = clientArea->childrenRect();
        clientArea->setMinimumSize(extent.right() + 1, extent.bottom() + 1);
    };
    fitClientArea();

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
            for (const auto &[column, text] : {std::pair{0, &fret.numberText}, std::pair{1, &fret.distanceText}}) {
                if (QTableWidgetItem *item = grid->item(row, column))
                    item->setText(QString::fromStdString(*text));
                else
                    grid->setItem(row, column, new QTableWidgetItem(QString::fromStdString(*text)));
            }
        }
        grid->resize(365, 630);
        fitClientArea();
        const QRect frame = window.frameGeometry(), client = window.geometry();
        const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                               frame.right() - client.right(), frame.bottom() - client.bottom());
        window.setGeometry(QGuiApplication::primaryScreen()->availableGeometry().marginsRemoved(margins));
    });
    window.show();
    return app.exec();
}
