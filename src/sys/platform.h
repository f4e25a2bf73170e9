#pragma once
// The system and processor this build runs on, in Go's names ("linux", "windows";
// "amd64", "arm64").

namespace sys {

const char* TargetOS();
const char* TargetArch();

}  // namespace sys
