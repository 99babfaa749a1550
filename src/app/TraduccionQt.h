// Spanish for what Qt's command-line parser writes by itself ("Usage:",
// "Options:", "Unknown option..."), so that --help and its errors read like
// the window whatever the locale, and with no translation files installed.
// Every other text is left as it is.
#pragma once

#include <QTranslator>

class TraduccionQt : public QTranslator {
    Q_OBJECT

public:
    using QTranslator::QTranslator;

    QString translate(const char *contexto, const char *texto, const char *desambiguacion = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};
