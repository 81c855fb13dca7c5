#pragma once
#include <QString>
#include <map>

#include "platform/secure_storage_service.h"

namespace zelvar::test {

// Protected storage in memory: the cloud tests need its contract, not its files.
class MemorySecureStorage final : public SecureStorageService {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        const auto it = values.find(key);
        if (it == values.end() || it->second.isEmpty()) co_return std::nullopt;
        // A copy: QCoro 0.8's co_return moves from an lvalue it is given.
        const QString value = it->second;
        co_return value;
    }
    QCoro::Task<void> write(QString key, QString value) override {
        values[key] = value;
        ++writes;
        co_return;
    }
    std::map<QString, QString> values;
    int writes = 0;
};

}  // namespace zelvar::test
