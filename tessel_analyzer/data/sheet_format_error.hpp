#pragma once

#include <stdexcept>

namespace tessel::data {

// Why a workbook's content cannot be read, in words for the user. The reader's entry point
// adds the file's path and turns it into a WorkbookReadError.
class SheetFormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A workbook encrypted with an opening password (an .xls with a FILEPASS record, an .xlsx
// kept as EncryptionInfo and EncryptedPackage in a compound file): nothing of it can be read
// without the password, so the user is told how to take the password off.
inline SheetFormatError opening_password_error() {
    return SheetFormatError(
        "工作簿设有打开密码。请用 Excel 打开它，删除密码（文件 → 信息 → 保护工作簿 → "
        "用密码进行加密，清空后确定）并保存，再重新选用该文件");
}

}  // namespace tessel::data
