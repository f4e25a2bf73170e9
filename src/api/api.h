#pragma once
// Package api: everything commands use to talk to the platform.

#include "api/client.h"      // Client, New, Values, endpoints, retry policy
#include "api/codec.h"       // ToJSON, FromJSON, ParseJSON
#include "api/errors.h"      // APIError
#include "api/pagination.h"  // ListAll, Meta
#include "api/records.h"     // the records
#include "api/time.h"        // Time, ParseRFC3339, FormatRFC3339
#include "net/http.h"        // HttpClient (also for non-API requests)
