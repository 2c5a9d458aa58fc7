#pragma once

#include <QProxyStyle>

namespace zelmor {

// The application's style: the platform's own, except that the standard
// icons every menu bar asks for when it is built are loaded when first
// drawn. Fusion reads them from PNG files, and the first PNG makes Qt load
// every image-format plugin before the window's first paint.
class DeferredIconStyle final : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
        const QWidget* widget = nullptr) const override;
};

} // namespace zelmor
