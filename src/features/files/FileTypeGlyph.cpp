/*
 * Picks a file's icon from the text of its path and splits a path into folder and name. The
 * extension tests run first and the whole-name tests after them, and the first match returns, so
 * their order decides which rule wins. Two small builders make the results: one fills the badge
 * with "doc" as the symbol beside it, the other leaves the badge empty.
 */
#include "features/files/FileTypeGlyph.h"

#include <QFileInfo>

#include <initializer_list>

namespace zelmor {

namespace {

bool glyphKeyAmong(const QString& key, std::initializer_list<const char*> values)
{
    for (const char* value : values) {
        if (key == QLatin1String(value))
            return true;
    }
    return false;
}

FileTypeGlyph badgeGlyph(const char* text, FileTypeGlyph::Tint tint)
{
    // Badge text is read as UTF-8 because the Markdown badge holds an arrow outside ASCII; symbol
    // names are plain ASCII.
    return { QString::fromUtf8(text), QStringLiteral("doc"), tint };
}

FileTypeGlyph symbolGlyph(const char* name, FileTypeGlyph::Tint tint)
{
    return { std::nullopt, QString::fromLatin1(name), tint };
}

} // namespace

FileTypeGlyph fileTypeGlyph(const QString& path)
{
    using Tint = FileTypeGlyph::Tint;
    const QFileInfo info(path);
    const QString name = info.fileName().toLower();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at the very start opens no extension: ".gitignore" (dot at 0) and "makefile" (-1) get
    // an empty one and go on to the name tests, while "app.test.ts" gives "ts".
    const QString extension = dot <= 0 ? QString() : name.mid(dot + 1);
    if (extension == QLatin1String("swift"))
        return symbolGlyph("swift", Tint::orange);
    if (glyphKeyAmong(extension, { "ts", "tsx" }))
        return badgeGlyph("TS", Tint::blue);
    if (glyphKeyAmong(extension, { "js", "jsx", "mjs", "cjs" }))
        return badgeGlyph("JS", Tint::yellow);
    if (extension == QLatin1String("json"))
        return badgeGlyph("{}", Tint::yellow);
    if (glyphKeyAmong(extension, { "md", "mdx" }))
        return badgeGlyph("M\u2193", Tint::muted);
    if (glyphKeyAmong(extension, { "html", "htm" }))
        return badgeGlyph("<>", Tint::orange);
    if (glyphKeyAmong(extension, { "css", "scss", "less" }))
        return badgeGlyph("#", Tint::purple);
    if (extension == QLatin1String("py"))
        return badgeGlyph("PY", Tint::blue);
    if (extension == QLatin1String("rs"))
        return badgeGlyph("RS", Tint::orange);
    if (extension == QLatin1String("go"))
        return badgeGlyph("GO", Tint::cyan);
    if (extension == QLatin1String("rb"))
        return badgeGlyph("RB", Tint::red);
    if (extension == QLatin1String("java"))
        return badgeGlyph("JV", Tint::orange);
    if (glyphKeyAmong(extension, { "kt", "kts" }))
        return badgeGlyph("KT", Tint::orange);
    if (glyphKeyAmong(extension, { "sh", "bash", "zsh", "fish" }))
        return symbolGlyph("terminal", Tint::green);
    if (glyphKeyAmong(extension, { "yml", "yaml", "toml" }))
        return symbolGlyph("slider.horizontal.3", Tint::pink);
    if (glyphKeyAmong(extension, { "png", "jpg", "jpeg", "gif", "webp", "svg" }))
        return symbolGlyph("photo", Tint::purple);
    if (extension == QLatin1String("lock"))
        return symbolGlyph("lock", Tint::faint);
    if (name == QLatin1String("dockerfile"))
        return symbolGlyph("shippingbox", Tint::blue);
    if (name == QLatin1String("makefile"))
        return symbolGlyph("hammer", Tint::orange);
    // A prefix test, so ".gitignore" and ".gitattributes" both match.
    if (name.startsWith(QLatin1String(".git")))
        return symbolGlyph("arrow.triangle.branch", Tint::orange);
    return symbolGlyph("doc", Tint::faint);
}

PathParts splitPath(const QString& path)
{
    // Cutting the name's length off the end leaves the slash with the folder: "src/a.cpp" gives
    // "src/" and "a.cpp", and a bare "a.cpp" gives an empty folder.
    const QString name = QFileInfo(path).fileName();
    return { path.left(path.size() - name.size()), name };
}

} // namespace zelmor
