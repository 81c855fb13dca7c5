#pragma once
// The store: named boxes in one directory, and the record types they can hold.
//
// The program uses one process-wide store (instance()); tests make their own, over a directory
// of their own and, where they need a failing disk, a FileSystem of their own.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <map>
#include <memory>
#include <optional>

#include "store/box.h"
#include "store/file_system.h"
#include "store/type_registry.h"

namespace zelvar {

class Store {
public:
    explicit Store(FileSystem& fs = FileSystem::system());
    ~Store();  // closes every open box
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    static Store& instance();

    // Where box files live; created when a box is opened.
    void setDirectory(const QString& directory) { _directory = directory; }
    const QString& directory() const { return _directory; }

    // Throws StoreError "TypeId t not allowed." / "There is already a TypeAdapter for typeId t.".
    void registerRecordType(int typeId, std::shared_ptr<const RecordCodec> codec) {
        _registry.registerCodec(typeId, std::move(codec));
    }
    const TypeRegistry& registry() const { return _registry; }

    // Opens the box `name` (lower-cased), with a 32-byte key or without encryption. A box that is
    // already open is returned as it is.
    QCoro::Task<std::shared_ptr<Box>> openBox(QString name, std::optional<QByteArray> key = std::nullopt);
    std::shared_ptr<Box> openBoxNow(const QString& name, std::optional<QByteArray> key = std::nullopt);
    // The open box `name`; throws StoreError when it is not open.
    std::shared_ptr<Box> box(const QString& name) const;
    bool isBoxOpen(const QString& name) const;
    QCoro::Task<> closeBox(QString name);
    QCoro::Task<> closeAll();
    void closeAllNow();

    FileSystem& fileSystem() const { return _fs; }

private:
    FileSystem& _fs;
    QString _directory;
    TypeRegistry _registry;
    std::map<QString, std::shared_ptr<Box>> _boxes;
};

}  // namespace zelvar
