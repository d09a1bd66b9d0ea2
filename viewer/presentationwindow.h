#ifndef PRESENTATIONWINDOW_H
#define PRESENTATIONWINDOW_H

#include <QDialog>

class PictureManager;
class QLabel;
class QPixmap;

// The current picture alone on a black full screen. Keys, mouse buttons and wheel go to the viewer controller;
// F, Q and Escape close the window for good.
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

private:
    PictureManager* m_owner; // the parent
    QLabel* m_label;
};

#endif
