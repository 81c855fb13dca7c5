// The directories: store directory, fallback, protected-storage and persistent-files
// directories, the override of zelvar-tool --data-dir, and Qt's standard paths.
#include <QFileInfo>
#include <gtest/gtest.h>

#include "platform_fixture.h"

namespace zelvar::test {
namespace {

// Checks how StorePathProvider derives its directories from a directory service and that asking
// for one also creates it. The store directory comes from an override if given, otherwise from the
// platform, otherwise from a fallback below the temporary directory; the protected storage is a
// subdirectory of whichever was chosen. The last test leaves the provider aside and checks the
// Qt-backed service against the environment.
TEST(StorePathProvider, StoreAndProtectedStorageDirectoriesAreCreated) {
    Installation inst;
    EXPECT_EQ(runTask(inst.paths.getStoreDirectory()), inst.storeDir());
    EXPECT_TRUE(QFileInfo(inst.storeDir()).isDir());
    EXPECT_EQ(runTask(inst.paths.getSecureStorageDirectory()), inst.storeDir() + QStringLiteral("/secure_storage"));
    EXPECT_TRUE(QFileInfo(inst.secureDir()).isDir());
    EXPECT_EQ(runTask(inst.paths.getPlatformPathDescription()), QStringLiteral("linux平台: ") + inst.storeDir());
}

TEST(StorePathProvider, WithoutADirectoryServiceTheFallbackUnderTheTemporaryDirectoryIsUsed) {
    Installation inst;
    // Only a missing support directory leads to the fallback; the next test shows that a creation
    // error does not.
    inst.dirs->hasAppSupport = false;
    LogCapture log;
    const QString fallback = inst.tmp.path() + QStringLiteral("/tmp/zelvar_store");
    EXPECT_EQ(runTask(inst.paths.getStoreDirectory()), fallback);
    EXPECT_TRUE(QFileInfo(fallback).isDir()) << "created with its missing parents";
    // The log must name the fallback path, since data there may not outlive a cleanup of the
    // temporary directory.
    EXPECT_TRUE(log.contains(fallback));
    EXPECT_EQ(runTask(inst.paths.getSecureStorageDirectory()), fallback + QStringLiteral("/secure_storage"));
}

TEST(StorePathProvider, OtherFailuresArePassedOn) {
    Installation inst;
    // A regular file blocks the path, so creating the directory fails. The error has to reach the
    // caller: switching quietly to the fallback would make existing data seem gone.
    writeFile(inst.tmp.path() + QStringLiteral("/data"), "a file where a directory belongs");
    EXPECT_THROW(runTask(inst.paths.getStoreDirectory()), DirectoryError);
    EXPECT_THROW(runTask(inst.paths.getSecureStorageDirectory()), DirectoryError);
}

TEST(StorePathProvider, PersistentFilesDirectory) {
    struct Case {
        QString temp, expected;
    };
    QTemporaryDir tmp;
    // A path segment "cache" becomes "files", at each place it occurs, and a trailing slash is
    // dropped. Without such a segment the temporary directory itself is the result.
    const Case cases[] = {
        {tmp.path() + QStringLiteral("/app/cache/x"), tmp.path() + QStringLiteral("/app/files/x")},
        {tmp.path() + QStringLiteral("/plain/"), tmp.path() + QStringLiteral("/plain")},
        {tmp.path() + QStringLiteral("/a/cache/b/cache/"), tmp.path() + QStringLiteral("/a/files/b/files")},
    };
    for (const Case& c : cases) {
        auto dirs = std::make_shared<FakeDirectories>(tmp.path());
        dirs->temp = c.temp;
        // The provider is a temporary, but it lives until the full expression ends, and runTask
        // finishes the coroutine within it.
        EXPECT_EQ(runTask(StorePathProvider(dirs).getPersistentFilesDirectory()), c.expected);
        EXPECT_TRUE(QFileInfo(c.expected).isDir());
    }
}

TEST(StorePathProvider, AnOverrideDirectoryIsTheStoreDirectory) {
    Installation inst;
    const QString other = inst.tmp.path() + QStringLiteral("/elsewhere/install");
    // The service still offers a working platform directory, so the check below proves that the
    // override wins and that the other is not even created.
    StorePathProvider paths(inst.dirs, other);
    EXPECT_EQ(runTask(paths.getStoreDirectory()), other);
    EXPECT_EQ(runTask(paths.getSecureStorageDirectory()), other + QStringLiteral("/secure_storage"));
    EXPECT_FALSE(QFileInfo::exists(inst.storeDir())) << "the platform's directory is not touched";
}

TEST(QtPlatformDirectories, FollowTheXdgDirectories) {
    QTemporaryDir tmp;
    ScopedEnv data("XDG_DATA_HOME", tmp.path() + QStringLiteral("/share"));
    ScopedEnv config("XDG_CONFIG_HOME", tmp.path() + QStringLiteral("/conf"));
    // HOME is redirected along with the XDG variables because the documents directory has no
    // variable among them and is looked up below the home directory.
    ScopedEnv home("HOME", tmp.path());
    QtPlatformDirectories dirs;
    EXPECT_EQ(dirs.applicationSupportDirectory(), tmp.path() + QStringLiteral("/share/zelvar"));
    EXPECT_EQ(dirs.configDirectory(), tmp.path() + QStringLiteral("/conf/zelvar"));
    // Only the prefix is compared, as the folder's name can depend on the user's settings.
    EXPECT_TRUE(dirs.documentsDirectory().startsWith(tmp.path()));
}

}  // namespace
}  // namespace zelvar::test
