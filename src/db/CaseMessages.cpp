/*
 * Builds the UTF-8 texts for a refused open or password by putting fixed phrases around the quoted
 * path, and uses the system error text for causes other than a missing file or a wrong format.
 */
#include "db/CaseMessages.h"

#include <cstring>

#include "db/CaseDB.h"

std::string OpenFailureMessage(int result, const std::string& path, int err) {
    const char* first = "不能打开数据库";
    const char* second = "，错误未知。";
    // Any other result keeps the generic pair, which gives the unknown-error text.
    switch (result) {
        case CaseDB::kFileMissing: first = "数据库文件"; second = "不存在。"; break;
        case CaseDB::kLockFailed: first = "数据库文件"; second = "已经被打开，不能重复打开。"; break;
        case CaseDB::kNotDatabase: first = "文件"; second = "的格式不对。"; break;
        default: break;
    }
    // A system error is the real cause: name it instead of a guess.
    if (err != 0 && result != CaseDB::kFileMissing && result != CaseDB::kNotDatabase)
        return "不能打开数据库\"" + path + "\"：" + std::strerror(err);
    return std::string(first) + "\"" + path + "\"" + second;
}

std::string WrongPasswordMessage(const std::string& path) { return "密码不对，不能打开数据库：" + path + "。"; }
