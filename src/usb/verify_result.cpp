/*
 * Serializes a read-back's result to JSON as filesChecked, bytesRead and mismatches, each mismatch
 * as path and kind.
 */
#include "usb/verify_result.h"

namespace brevault {

void to_json(Json& json, const VerifyMismatch& mismatch) {
  json = Json{{"path", mismatch.path}, {"kind", mismatch.kind}};
}

void to_json(Json& json, const VerifyResult& result) {
  json = Json{{"filesChecked", result.filesChecked},
              {"bytesRead", result.bytesRead},
              {"mismatches", result.mismatches}};
}

}  // namespace brevault
