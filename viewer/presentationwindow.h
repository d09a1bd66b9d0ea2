#ifndef PRESENTATIONWINDOW_H
#define PRESENTATIONWINDOW_H

#include <QDialog>

class PictureManager;
class QLabel;
class QPixmap;

// The current picture alone on a black full screen. Keys, mouse buttons and wheel go to the viewer controller;
// F, Q and Escape close the window for good, and so does a close by the window manager.
class PresentationWindow : public QDialog
{
    Q_OBJECT

public:
    explicit PresentationWindow(PictureManager* parent);
    ~PresentationWindow() override;

    // Shows the pixmap as the loader fitted it; it is not scaled here.
    void setPixmap(const QPixmap& pixmap);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Ends full screen for good: the main window clears its flag, and the window goes.
    void leaveFullScreen();

    PictureManager* m_owner; // the parent
    QLabel* m_label;
};

#endif
