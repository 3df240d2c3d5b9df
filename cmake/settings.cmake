# Settings of the deployment, fixed into the programs at build time. The Windows build and
# the native builds of the platform-free code both take them from here.

# The extension origins the host manifest must allow.
set(TOVENIK_EXPECTED_ORIGIN_1 "chrome-extension://hgkpnlbfcdaemojihgkpnlbfcdaemoji/" CACHE STRING
  "First extension origin the host manifest must allow")
set(TOVENIK_EXPECTED_ORIGIN_2 "chrome-extension://pmolejdkanbhficgpmolejdkanbhficg/" CACHE STRING
  "Second extension origin the host manifest must allow")

# The two links of the status window's privacy note.
set(TOVENIK_MARKETPLACE_NAME "Chrome Web Store" CACHE STRING "Marketplace named in the first link")
set(TOVENIK_MARKETPLACE_URL "https://chromewebstore.google.com/" CACHE STRING "Address of the first link")
set(TOVENIK_HELP_URL "https://www.tovenik.com/help/diviz-odevud" CACHE STRING "Address of the setup and help link")

set(TOVENIK_SETTING_DEFINITIONS
  TOVENIK_EXPECTED_ORIGIN_1="${TOVENIK_EXPECTED_ORIGIN_1}"
  TOVENIK_EXPECTED_ORIGIN_2="${TOVENIK_EXPECTED_ORIGIN_2}"
  TOVENIK_MARKETPLACE_NAME="${TOVENIK_MARKETPLACE_NAME}"
  TOVENIK_MARKETPLACE_URL="${TOVENIK_MARKETPLACE_URL}"
  TOVENIK_HELP_URL="${TOVENIK_HELP_URL}")
