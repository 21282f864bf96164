// SetData: host values into the bytes of a request.
#include "types/byte_order.h"
#include "types/data_type_casts.h"
#include "types/element_codec.h"
#include "types/type_table.h"
#include "zolan/status.h"

namespace DriverDataTypes {

// Takes a reference on the value for the whole encode and releases it once encoding returns; if
// hvAddRef fails, the pointer error is returned and the buffer is left alone.
int32_t CModbusDataTypeCasts::SetData(const ModbusRequest& request, HVALUE value, DataBuffer& data,
                                      uint16_t first) const
{
    if (!hvAddRef(value))
        return InternalError(ZE_POINTER);
    int32_t status;
    // A request whose type is already resolved uses its cached code; otherwise the type is looked
    // up by name on every call.
    const uint8_t code = request.typeResolved ? request.typeCode : TypeCodeFromName(request.typeName);
    // A user type is encoded as a whole, so only a start index of zero is accepted; any other
    // first element gives ZE_UNEXPECTED.
    if (code == kUserType)
        status = first == 0 ? EncodeStruct(request, value, data) : ZE_UNEXPECTED;
    else
        status = EncodeElements(request, code, value, first, request.count, data);
    hvRelease(value);
    return status;
}

int32_t CModbusDataTypeCasts::EncodeElements(const ModbusRequest& request, uint8_t code, HVALUE value, uint32_t first,
                                             uint32_t count, DataBuffer& out) const
{
    // Codecs are looked up by type code; a missing codec, or one with no encoder, is reported with
    // the request's type name and fails with ZE_UNEXPECTED.
    const ElementCodec* codec = FindElementCodec(code);
    if (codec == nullptr || codec->encode == nullptr) {
        reports_.Report(true, TypeErrorClass::kInternal, "CModbusLayer::SetData error: invalid Data Type(\"%s\")!\n",
                        request.typeName.c_str());
        return ZE_UNEXPECTED;
    }
    // The size check is optional for each codec; a negative status from it stops the encode before
    // any bytes are written.
    if (codec->checkSize != nullptr) {
        const int32_t status = codec->checkSize(request, Direction::kEncode, reports_);
        if (status < 0)
            return status;
    }
    // The job carries the request, the value, the element range and the byte-swap mask taken from
    // the request, so the codec needs nothing else from this class.
    return codec->encode(EncodeJob{request, value, first, count, SwapMask(request), reports_}, out);
}

} // namespace DriverDataTypes
