#pragma once

// What the browser benchmark's programs share: the page they load and the
// way each says its page is painted.

#include <QByteArray>
#include <QString>

namespace zelmor::browserbench {

// The page sets its title to this once the engine has drawn two frames of it.
inline const QString paintedTitle = QStringLiteral("painted");

// A page of some text and boxes, about the size of a development server's
// first answer.
inline QByteArray pageBody()
{
    QByteArray rows;
    for (int i = 0; i < 200; ++i)
        rows += "<div class='row'><b>Item " + QByteArray::number(i) + "</b> a line of text in a list</div>";
    return "<!doctype html><html><head><title>loading</title><style>"
           "body{margin:0;font:14px sans-serif;background:#f4f6f8}.row{padding:6px 12px;border-bottom:1px solid #ddd}"
           "</style></head><body>"
        + rows
        + "<script>requestAnimationFrame(()=>requestAnimationFrame(()=>{document.title='painted'}))</script>"
          "</body></html>";
}

// What a program prints when its page is painted: "first-paint <ms>", the
// milliseconds from the start of opening the page.
inline QByteArray firstPaintLine(double milliseconds)
{
    return "first-paint " + QByteArray::number(milliseconds, 'f', 3) + '\n';
}

} // namespace zelmor::browserbench
