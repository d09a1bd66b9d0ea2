#include "viewer/presentationwindow.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QWheelEvent>

#include "fileops/filesoperations.h"
#include "shell/picturemanager.h"
#include "viewer/displayoperations.h"

PresentationWindow::PresentationWindow(PictureManager* parent)
    : QDialog(parent)
    , m_owner(parent)
    , m_label(new QLabel)
{
    auto* layout = new QGridLayout;
    // The loader fits pictures to the whole screen: margins would cut their edges off.
    layout->setContentsMargins(0, 0, 0, 0);
    setLayout(layout);
    // A picture larger than the screen (a turned one, shown unfitted) is centred and clipped: it must not make the
    // label, and with it the window, grow past the screen.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_label, 1, 1, Qt::AlignCenter);

    QPalette blackPalette = palette();
    const QBrush black(Qt::black, Qt::SolidPattern);
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        blackPalette.setBrush(group, QPalette::Window, black);
        blackPalette.setBrush(group, QPalette::Base, black);
    }
    setPalette(blackPalette);

    // Covers the main window's screen also where no window manager acts on the full-screen request.
    setGeometry(parent->screen()->geometry());
    showFullScreen();
}

// The layout has made the label its child; it goes with the window.
PresentationWindow::~PresentationWindow() = default;

void PresentationWindow::setPixmap(const QPixmap& pixmap)
{
    m_label->setPixmap(pixmap);
}

void PresentationWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_F:
    case Qt::Key_Q:
    case Qt::Key_Escape:
        leaveFullScreen();
        break;
    case Qt::Key_Delete:
        m_owner->filesOperations()->deleteFilesSlot(DisplayOperations::ListSource);
        break;
    default:
        m_owner->displayOperations()->stepOrTurnByKey(event->key());
        break;
    }
}

void PresentationWindow::closeEvent(QCloseEvent* event)
{
    // Without this a window closed by the window manager would only hide, with the main window's full-screen
    // flag still set.
    event->accept();
    leaveFullScreen();
}

void PresentationWindow::leaveFullScreen()
{
    done(1);
    // Closed by the main window, the flag is clear already: switching again would open a new window.
    if (m_owner->isFullScreen() && m_owner->presentationWindow() == this)
        m_owner->fullScreenSwichSlot();
    deleteLater();
}

void PresentationWindow::mousePressEvent(QMouseEvent* event)
{
    m_owner->displayOperations()->stepByButton(event->button());
}

void PresentationWindow::wheelEvent(QWheelEvent* event)
{
    if (!m_owner->isPictureMode()) {
        event->ignore();
        return;
    }
    m_owner->displayOperations()->stepByWheel(event->angleDelta().y());
}
