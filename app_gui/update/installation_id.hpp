#pragma once

#include <QByteArray>
#include <QString>

namespace tessel::gui {

// The installation identifier sent to the vendor service: 64 lowercase hexadecimal characters,
// the same for a machine across runs. It is the SHA-256 of machine_identifier (the system's own
// identifier, QSysInfo::machineUniqueId(): /etc/machine-id, MachineGuid on Windows). When the
// system has none, a random identifier kept in the file "installation_id" of settings_folder
// is used, made and stored on first use; should storing fail, it lasts for this run only.
QString installation_id(const QByteArray& machine_identifier, const QString& settings_folder);

}  // namespace tessel::gui
