/*
 * Stores the API token through SecureStorageService and builds request headers from it; each
 * getAuthHeaders call reads the token again, so a newly saved one applies to the next request.
 */
#include "cloud/api/impl/auth_service_impl.h"

namespace zelvar {

AuthServiceImpl::AuthServiceImpl(std::shared_ptr<SecureStorageService> storage) : _storage(std::move(storage)) {}

QCoro::Task<std::optional<QString>> AuthServiceImpl::getAuthToken() {
    auto pending = _storage->read(QString::fromLatin1(kTokenKey));
    co_return co_await pending;
}

QCoro::Task<void> AuthServiceImpl::saveAuthToken(QString token) {
    auto pending = _storage->write(QString::fromLatin1(kTokenKey), token);
    co_await pending;
}

QCoro::Task<HttpHeaders> AuthServiceImpl::getAuthHeaders() {
    HttpHeaders headers = contentHeaders();
    auto pending = getAuthToken();
    const std::optional<QString> token = co_await pending;
    // A missing or empty token is no error: the headers go out without Authorization. A stored
    // "abc" becomes "Bearer abc".
    if (token && !token->isEmpty()) headers.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
    co_return headers;
}

}  // namespace zelvar
