// A stand-in for libcurl that has only curl_version_info, reporting FAKE_CURL_VERSION:
// lets the loader's version and missing-function checks run against a real shared object.
#include <curl/curl.h>

extern "C" curl_version_info_data* curl_version_info(CURLversion) {
    static curl_version_info_data info{};
    info.age = CURLVERSION_NOW;
    info.version = FAKE_CURL_VERSION_TEXT;
    info.version_num = FAKE_CURL_VERSION;
    return &info;
}
