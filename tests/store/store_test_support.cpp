/*
 * Sets a new store's directory and record codecs before the caller can open a box in it.
 */
#include "store_test_support.h"

#include "store/record_codecs.h"

namespace zelvar::testing {

std::unique_ptr<Store> StoreDir::makeStore(FileSystem& fs) {
    auto store = std::make_unique<Store>(fs);
    store->setDirectory(dir());
    registerRecordCodecs(*store);
    return store;
}

}  // namespace zelvar::testing
