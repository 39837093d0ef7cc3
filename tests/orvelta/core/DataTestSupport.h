#pragma once
// Helpers for the data tests: fixtures, a temporary program directory, bytes.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace datatest {

inline QString fixture(const QString& name) {
    return QStringLiteral(ORVELTA_TEST_DATA_DIR "/orvelta/") + name;
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A program directory in a temporary folder.
class ProgramDir {
public:
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

    // Copies a fixture in as fileName and lists it in userlist.ini for user.
    void addUserWithFixture(const QString& user, const QString& fixtureName, const QString& fileName) {
        if (!fixtureName.isEmpty())
            writeFile(file(fileName), readFile(fixture(fixtureName)));
        appendList("[" + user.toUtf8() + "]\r\nfile=" + file(fileName).toUtf8() + "\r\n");
    }
    void appendList(const QByteArray& text) {
        QFile f(file(QStringLiteral("userlist.ini")));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(text);
    }
    QByteArray list() const { return readFile(file(QStringLiteral("userlist.ini"))); }

private:
    QTemporaryDir dir_;
};

} // namespace datatest
