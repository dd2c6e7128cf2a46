#pragma once
// Attaching one file to the message a support request created: the service
// authorizes an upload (create), the bytes go straight to the storage
// location it names (upload), and the service confirms them (complete).
#include "core/product/support_client.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kelvara::support {

struct CreatedAttachment {
    std::string id;
    std::string upload_url;
    std::string upload_method;
    HeaderList upload_headers;  // in the reply's order
    std::string expires_at;     // as received, never interpreted
};

struct CompletedAttachment {
    std::string id;
    std::string status;  // "UPLOADED" when the service confirmed the upload
    std::string filename;
    std::int64_t size_bytes = 0;
    std::optional<std::string> uploaded_at;
};

struct CreateAttachmentArgs {
    std::string public_id;
    std::string message_id;
    std::string filename;
    std::string content_type;
    std::int64_t size_bytes = 0;
    std::string sha256;  // 64 lower-case hexadecimal digits
};

CreatedAttachment create_attachment(SupportTransport& transport, const std::string& credential,
                                    const CreateAttachmentArgs& args,
                                    const std::string& base_url = support_api_base_url(),
                                    double timeout_s = TIMEOUT_S);

// Sends the bytes with exactly the authorized headers (no credential, no
// header of the program's own) and follows no redirect. Throws
// SupportAttachmentUploadError.
void upload_attachment(SupportTransport& transport, const CreatedAttachment& attachment, const std::string& bytes,
                       double timeout_s = UPLOAD_TIMEOUT_S);

CompletedAttachment complete_attachment(SupportTransport& transport, const std::string& credential,
                                        const std::string& attachment_id,
                                        const std::string& base_url = support_api_base_url(),
                                        double timeout_s = TIMEOUT_S);

}  // namespace kelvara::support
