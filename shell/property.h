#ifndef PROPERTY_H
#define PROPERTY_H

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QSet>
#include <QSize>
#include <QString>
#include <QVariant>

#include <atomic>

// The program's settings, loaded from the per-user store at construction and written back, all eight keys at
// once, only by save(). Created and changed in the GUI thread; showPictureScaled() and autoSaveImage() may also
// be read from worker threads.
class Property : public QObject
{
    Q_OBJECT

public:
    enum PropertyType { ShowPictureScaled = 1 };
    Q_ENUM(PropertyType)

    enum SortingMethod { SortByCommentDate = 0, SortByFileName = 1 };

    Property();
    ~Property() override;

    void load();
    void save();

    bool showPictureScaled() const;
    void setShowPictureScaled(bool value);
    bool autoSaveImage() const;
    void setAutoSaveImage(bool value);
    QDir pictureDirectory() const;
    void setPictureDirectory(const QDir& dir);
    QSize windowSize() const;
    void setWindowSize(const QSize& size);
    QPoint windowPosition() const;
    void setWindowPosition(const QPoint& position);
    int iconSortingMethod() const;
    void setIconSortingMethod(const int& method);
    int slideShowJumpDelay() const;
    void setSlideShowJumpDelay(const qint16& seconds);
    QFileInfo& fileToSelect();
    void setFileToSelect(const QFileInfo& file);
    // Owned by this object; its users change the set in place.
    QSet<QString>* keywords() const;

signals:
    void propertyChanged(Property::PropertyType changedProperty);

private:
    // One stored setting: its key, the value a missing key loads as, and how the value is taken into this object
    // and given to the store.
    struct Setting
    {
        const char* key;
        QVariant (*missing)();
        void (*load)(Property& property, const QVariant& stored);
        QVariant (*save)(const Property& property);
    };
    // The eight settings, in the order they are loaded and saved.
    static const QList<Setting>& settings();

    QSize m_windowSize;
    QPoint m_windowPosition;
    std::atomic<bool> m_showPictureScaled { true };
    std::atomic<bool> m_autoSaveImage { false };
    QDir m_pictureDirectory;
    int m_iconSortingMethod = SortByCommentDate;
    qint16 m_slideShowJumpDelay = 4;
    QFileInfo m_fileToSelect;
    QSet<QString>* m_keywords;
};

#endif
