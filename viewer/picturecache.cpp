/*
 * Keeps three fitted pictures (previous, current and next) so that stepping forward or back shifts
 * slots instead of reading the disk. show() shifts the slots when the request's file matches the
 * neighbour already held. Otherwise it reads the current file afresh and asks for both neighbours.
 * It returns a Step telling readAhead() which emptied neighbours to fill afterwards. A picture
 * shifted into the current slot is read again when it is stale or its file identity changed. Every
 * load uses the fitting last given to setFitting.
 */
#include "viewer/picturecache.h"

#include <utility>

#include "browser/rotation.h"

void PictureCache::setFitting(const QSize& screenSize, bool showScaled, qreal pixelRatio)
{
    m_screenSize = screenSize;
    m_showScaled = showScaled;
    m_pixelRatio = pixelRatio;
}

bool PictureCache::sameFile(const QFileInfo& slotFile, const QFileInfo& requestFile)
{
    return !slotFile.filePath().isEmpty() && slotFile.absoluteFilePath() == requestFile.absoluteFilePath();
}

void PictureCache::load(Slot& slot, const QFileInfo& file) const
{
    if (file.filePath().isEmpty()) {
        // Clearing the slot makes sameFile never match it and refresh skip it.
        slot = Slot();
        return;
    }
    slot.file = file;
    slot.turned = false;
    slot.stale = false;
    // Taken before the read: a file that changes while it is read counts as changed.
    slot.identity = FileIdentity::of(file.absoluteFilePath());
    slot.picture = ImageLoader::readFitted(file.filePath(), m_screenSize, m_showScaled);
    slot.picture.setDevicePixelRatio(m_pixelRatio);
}

void PictureCache::refresh(Slot& slot) const
{
    if (slot.file.filePath().isEmpty())
        return;
    if (slot.stale || FileIdentity::of(slot.file.absoluteFilePath()) != slot.identity)
        load(slot, QFileInfo(slot.file));
}

PictureCache::Step PictureCache::loadAll(const ImageLoader::Request& request)
{
    load(m_current, request.file);
    Step step;
    step.picture = m_current.picture;
    step.post = true;
    step.readNext = true;
    step.readPrevious = true;
    return step;
}

PictureCache::Step PictureCache::show(const ImageLoader::Request& request)
{
    Step step;
    switch (request.command) {
    case ImageLoader::NextImage:
    case ImageLoader::NextSlideShowImage:
        if (!sameFile(m_next.file, request.file))
            return loadAll(request);
        // Shifts forward: with slots A, B, C and a request for C, the slots become B, C and empty,
        // and readAhead fills the new next.
        m_previous = std::exchange(m_current, std::exchange(m_next, Slot()));
        refresh(m_current);
        step.readNext = true;
        break;
    case ImageLoader::PreviousImage:
    case ImageLoader::PreviousSlideShowImage:
        if (!sameFile(m_previous.file, request.file))
            return loadAll(request);
        // Shifts back: with slots A, B, C and a request for A, the slots become empty, A and B.
        m_next = std::exchange(m_current, std::exchange(m_previous, Slot()));
        refresh(m_current);
        step.readPrevious = true;
        break;
    case ImageLoader::LoadCurrentImage:
        return loadAll(request);
    case ImageLoader::CurrentImageRemoved:
        if (!sameFile(m_next.file, request.file))
            return loadAll(request);
        // The removed picture is dropped rather than kept as previous, and the previous slot stays
        // as it was.
        m_current = std::exchange(m_next, Slot());
        refresh(m_current);
        step.readNext = true;
        break;
    case ImageLoader::StartSlideShow:
        load(m_current, request.file);
        m_previous = m_current;
        step.readNext = true;
        break;
    case ImageLoader::ShowCurrentImage:
        break;
    case ImageLoader::None:
    case ImageLoader::Rotate90:
    case ImageLoader::Rotate180:
    case ImageLoader::Rotate270:
        // These commands post nothing and read no neighbour.
        return step;
    }
    step.picture = m_current.picture;
    step.post = true;
    return step;
}

void PictureCache::readAhead(const ImageLoader::Request& request, const Step& step)
{
    if (step.readNext)
        load(m_next, request.nextFile);
    if (step.readPrevious)
        load(m_previous, request.previousFile);
}

QImage PictureCache::rotate(int rotationCode)
{
    // The already fitted picture is turned as it is, without being read or fitted again.
    m_current.picture = Rotation::turned(m_current.picture, Rotation::quarterTurns(rotationCode));
    m_current.turned = true;
    return m_current.picture;
}

void PictureCache::dropTurnedPicture()
{
    if (m_current.turned)
        m_current.stale = true;
}

void PictureCache::dropTurnedPictures(const QStringList& paths)
{
    for (Slot* slot : { &m_previous, &m_current, &m_next }) {
        if (slot->turned && !slot->file.filePath().isEmpty() && paths.contains(slot->file.absoluteFilePath()))
            slot->stale = true;
    }
}

void PictureCache::refit()
{
    // Each slot is handed a copy of its own file, since load writes into slot.file.
    load(m_previous, QFileInfo(m_previous.file));
    load(m_current, QFileInfo(m_current.file));
    load(m_next, QFileInfo(m_next.file));
}
