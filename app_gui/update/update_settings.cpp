/*
 * Reads the service address and the signing salt, with an environment variable taking precedence
 * over the value built in. A variable set to empty text counts as unset. Nothing is cached, so
 * each call sees the current environment.
 */
#include "app_gui/update/update_settings.hpp"

#include <QtGlobal>

namespace tessel::gui {

QString update_server_url_from_environment() {
    const QByteArray overridden = qgetenv("TESSEL_UPDATE_SERVER_URL");
    return QString::fromUtf8(overridden.isEmpty() ? QByteArray(TESSEL_UPDATE_SERVER_URL)
                                                  : overridden);
}

std::string signing_salt() {
    const QByteArray overridden = qgetenv("TESSEL_SIGNING_SALT");
    return overridden.isEmpty() ? std::string(TESSEL_SIGNING_SALT) : overridden.toStdString();
}

}  // namespace tessel::gui
