#pragma once

#include "foundation/ztString.h"

#include <QString>

#include <cstddef>
#include <string>

// The fixed names the cloud client gives to what it keeps in the cloud services: database domains,
// work queues and content keys. Every part of the client builds its names through these getters.

// The domain name getters build the names first when the one asked for is still empty; their
// argument does not change the result.
std::string CwqProjectsDomainName(const CztString& unused);
std::string CwqFilesDomainName(const CztString& unused);
std::string CwqUsersDomainName(const CztString& unused);
std::string CwqErrorMsgsDomainName(const CztString& unused);
// The Progress domain + "." + the text, or + "." + the version text when the text is empty.
std::string CwqProgressDomainName(const CztString& text);

CztString CwqVersionText();
void CwqSetVersionText(CztString text);
void CwqSetConfigSuffix(const std::string& suffix);
std::string CwqConfigSuffix();

// The queue names, with the configuration suffix appended when asked for.
std::string CwqExtractQueueName(bool withSuffix);
std::string CwqCalibQueueName(bool withSuffix);

// The data bucket of the service; an address of the deployment.
CztString CwqDataBucketName();
// The tracking address; its callers hand it to an empty hook, so no request is ever made.
CztString CwqTrackingUrl();

// 28 characters: standard Base64 of the 20 bytes, except that 62 and 63 are written "P" and "1".
CztString CwqBase64Encode(const unsigned char* digest20);
// CwqBase64Encode of the SHA-1 digest of the bytes.
CztString CwqContentKey(const void* data, std::size_t size);
// The content key of the file's bytes, read in blocks of 1 MiB; an unreadable file counts as empty.
QString CwqFileContentKey(const CztString& path);

// The text cut into pieces of n characters joined by "/", the last piece possibly shorter.
QString CwqChunkText(const QString& text, int n);
// The stored name of a file: its chunked content key, its size (low 32 bits) and the caller's number,
// "-size-number".
QString CwqStoredFileKey(const CztString& path, int number);
// Where a photo file lives in the store: "IMAGES/" and its stored name.
QString CwqPhotoStorageKey(const CztString& photoFile, int number);
