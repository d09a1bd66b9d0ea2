#ifndef ROTATION_H
#define ROTATION_H

#include <QList>

class QImage;
class QSize;

// The rotation codes of the viewer's turns, as the loader's commands and the saves of turned pictures carry them:
// 6, 7 and 8 turn a picture clockwise by 90, 180 and 270 degrees; and the rules that every turn of a picture
// follows, in memory or in a file. Plain functions; any thread.
namespace Rotation {

constexpr int Clockwise90 = 6;
constexpr int Clockwise180 = 7;
constexpr int Clockwise270 = 8;

// The code of a clockwise turn by degrees (90, 180 or 270); 0 for any other angle.
int codeForDegrees(int degrees);
// The clockwise quarter turns of one code: 1, 2 or 3; 0 for any other code.
int quarterTurns(int code);
// The quarter turns of codes applied one after the other, 0 to 3; any other code is passed over.
int quarterTurns(const QList<int>& codes);

// Clockwise quarter turns as one turn of 0 to 3 (modulo 4; a negative number counts counterclockwise).
int normalized(int quarterTurns);
// Whether the turn trades width and height: an odd number of quarter turns.
bool tradesSides(int quarterTurns);
// The size of a picture of size turned by quarterTurns quarter turns.
QSize turnedSize(const QSize& size, int quarterTurns);

// picture turned clockwise by quarterTurns quarter turns (normalized()), pixel for pixel, with its colour space,
// text and resolution (the horizontal and vertical one traded with the sides); no turn, or a null picture, gives
// picture itself.
QImage turned(const QImage& picture, int quarterTurns);

}

#endif
