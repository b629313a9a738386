# The Windows zip: listoria.exe and listoria-plan.exe, static, nothing else
# needed beside them.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME listoria)
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_VENDOR "MARLOWAY")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
