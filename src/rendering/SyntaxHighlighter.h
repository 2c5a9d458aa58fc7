#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace zelmor {

// One coloured stretch of highlighted text, in UTF-16 code units.
struct HighlightSpan {
    qsizetype start = 0;
    qsizetype length = 0;
    quint32 rgb = 0; // 0xRRGGBB
    bool operator==(const HighlightSpan&) const = default;
};

// The same characters as were sent, with the stretches the highlighter coloured.
struct HighlightedText {
    QString text;
    QList<HighlightSpan> spans;
};

enum class HighlightTheme { githubLight, githubDark };

// Colours source text for a named language (the names `highlightLanguage`
// gives). One request per text; a failure leaves the text uncoloured.
class DiffHighlighter {
public:
    virtual ~DiffHighlighter() = default;
    virtual QCoro::Task<std::optional<HighlightedText>> highlight(QString text, QString language, HighlightTheme theme)
        = 0;
};

// The process's one syntax highlighter: tree-sitter grammars with their
// highlight queries, run on the highlighter's own thread. Each text gets a
// time budget; text that takes longer stays uncoloured, and the thread is
// free for the next one. Exiting never waits for a text being coloured.
class SyntaxHighlighter : public DiffHighlighter {
public:
    // The time one text may take to parse and colour.
    static constexpr std::chrono::milliseconds defaultBudget { 1500 };

    static SyntaxHighlighter& shared();
    ~SyntaxHighlighter() override;

    QCoro::Task<std::optional<HighlightedText>> highlight(
        QString text, QString language, HighlightTheme theme) override;

    // Colours text on the calling thread; nothing when the language has no
    // grammar, the grammar fails, or the work outlasts `budget`.
    static std::optional<HighlightedText> highlightNow(const QString& text, const QString& language,
        HighlightTheme theme, std::chrono::microseconds budget = defaultBudget);
    // Whether a grammar for the language is built in.
    static bool supports(const QString& language);
    // The colour of a capture name in a theme: the name, then the name with
    // its last ".segment" dropped, and so on; nothing for names not coloured.
    static std::optional<quint32> captureColor(const QString& captureName, HighlightTheme theme);

private:
    SyntaxHighlighter();
    struct Executor;
    std::unique_ptr<Executor> m_executor;
};

// The highlighter language of a worktree path: by lower-cased extension, then
// by file name ("Dockerfile", "Makefile"); "plaintext" when nothing matches.
QString highlightLanguage(const QString& path);

} // namespace zelmor
