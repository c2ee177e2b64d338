#pragma once
// A file's path as Qt's text and as the standard library's path, whatever the system's own
// encoding of file names.

#include <QString>

#include <filesystem>
#include <string>

inline std::filesystem::path PathOf(const QString& file)
{
    const QByteArray utf8 = file.toUtf8();
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline QString TextOf(const std::filesystem::path& path)
{
    return QString::fromStdU16String(path.u16string());
}
