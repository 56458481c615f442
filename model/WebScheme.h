#pragma once

#include <QString>

// The scheme of every Web-API URL the tool makes: plain HTTP (the default) or HTTPS.
// One setting for the whole tool, so that a login, a read, a snapshot, the
// availability check and the camera's web page never disagree; read from any thread.
class WebScheme
{
public:
    enum Scheme { Http, Https };

    static void set(Scheme scheme);
    static Scheme current();
    // "http" or "https", as URLs carry it.
    static QString urlScheme();
    // "HTTP" or "HTTPS", as the setting shows it; fromText takes either, "HTTP" otherwise.
    static QString text(Scheme scheme);
    static Scheme fromText(const QString &text);
};
