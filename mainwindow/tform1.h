#pragma once

#include <QWidget>

#include <memory>
#include <string>

class OuterFrame;

namespace Ui {
class TForm1;
}

// The program's one window. Its controls and their settings come from
// tform1.ui; the code here is the creation handler, the calculate command,
// the layout after a calculation, and what Qt needs to behave as designed.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // The calculate command: the grid gets the table for the two boxes'
    // texts, then the window takes the work area. A failure leaves the
    // grid and window as they were and travels on as an exception.
    void Button1Click();

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void applyPixelFonts();
    void setCloseGlyph();
    void readDecimalSeparator();
    void updateScrollRange();
    void showFocus(QWidget *focus);
    void showInClientArea(const QRect &needed, const QRect &wanted);

    std::unique_ptr<Ui::TForm1> ui;
    std::string decimalSeparator_ = ".";
    OuterFrame *outerFrame_ = nullptr;
};

// The main window, as code outside its class reaches it: the first TForm1
// sets it when it is created and clears it when it goes, so that it refers to
// the main window exactly while there is one.
extern TForm1 *Form1;
