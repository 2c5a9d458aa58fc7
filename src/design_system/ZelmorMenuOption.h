#pragma once

// One entry of any menu, select or searchable command list. Options are plain
// values a screen builds (usually on every redraw) and hands to a menu panel;
// choosing one hands the whole option back to the screen, which acts on `id`.

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>
#include <variant>

namespace zelmor {

enum class ZelmorMenuTone { normal, danger };

// A richer leading mark of an option.
struct ZelmorMenuLeading {
    // A person or an organisation: drawn as a square identity tile.
    struct Identity {
        QString name;
        double size = 16;
        std::optional<QString> image;
        bool operator==(const Identity&) const = default;
    };
    // A repository: drawn as the repository's tile at size 16. Carries what the
    // tile needs of the repository record.
    struct Repository {
        QString repoId;
        QString name;
        std::optional<QString> githubFullName;
        bool operator==(const Repository&) const = default;
    };

    std::variant<Identity, Repository> value;

    static ZelmorMenuLeading identity(QString name, double size, std::optional<QString> image = std::nullopt)
    {
        return { Identity { std::move(name), size, std::move(image) } };
    }
    static ZelmorMenuLeading repository(
        QString repoId, QString name, std::optional<QString> githubFullName = std::nullopt)
    {
        return { Repository { std::move(repoId), std::move(name), std::move(githubFullName) } };
    }

    const Identity* asIdentity() const { return std::get_if<Identity>(&value); }
    const Repository* asRepository() const { return std::get_if<Repository>(&value); }

    bool operator==(const ZelmorMenuLeading&) const = default;
};

struct ZelmorMenuOption {
    QString id;
    QString title;
    std::optional<QString> detail;
    std::optional<QString> section;
    std::optional<QString> symbol;
    // Raw value of the agent provider whose logo leads the row.
    std::optional<QString> providerId;
    bool isEnabled = true;
    bool monospaced = false;
    std::optional<QString> searchAliases;
    std::optional<QString> shortcut;
    QList<ZelmorMenuOption> children;
    bool isSeparatorBefore = false;
    ZelmorMenuTone tone = ZelmorMenuTone::normal;
    std::optional<ZelmorMenuLeading> leading;

    ZelmorMenuOption() = default;
    ZelmorMenuOption(QString id, QString title)
        : id(std::move(id))
        , title(std::move(title))
    { }

    // Chainable setters for the optional fields, so call sites name what they set.
    ZelmorMenuOption& withDetail(QString v)
    {
        detail = std::move(v);
        return *this;
    }
    ZelmorMenuOption& withSection(QString v)
    {
        section = std::move(v);
        return *this;
    }
    ZelmorMenuOption& withSymbol(QString v)
    {
        symbol = std::move(v);
        return *this;
    }
    ZelmorMenuOption& withProvider(QString v)
    {
        providerId = std::move(v);
        return *this;
    }
    ZelmorMenuOption& enabled(bool v)
    {
        isEnabled = v;
        return *this;
    }
    ZelmorMenuOption& withMonospaced(bool v = true)
    {
        monospaced = v;
        return *this;
    }
    ZelmorMenuOption& withSearchAliases(QString v)
    {
        searchAliases = std::move(v);
        return *this;
    }
    ZelmorMenuOption& withShortcut(QString v)
    {
        shortcut = std::move(v);
        return *this;
    }
    ZelmorMenuOption& withChildren(QList<ZelmorMenuOption> v)
    {
        children = std::move(v);
        return *this;
    }
    ZelmorMenuOption& withSeparatorBefore(bool v = true)
    {
        isSeparatorBefore = v;
        return *this;
    }
    ZelmorMenuOption& withTone(ZelmorMenuTone v)
    {
        tone = v;
        return *this;
    }
    ZelmorMenuOption& withLeading(ZelmorMenuLeading v)
    {
        leading = std::move(v);
        return *this;
    }

    bool hasChildren() const { return !children.isEmpty(); }

    // Every field, in declaration order, children element by element. Written
    // out (not defaulted) so that the list of children can compare its
    // elements without a recursive requirement on this type.
    bool operator==(const ZelmorMenuOption& other) const;
};

} // namespace zelmor

Q_DECLARE_METATYPE(zelmor::ZelmorMenuOption)
