# The template codec's tests (included from tests/crypto/asn1/CMakeLists.txt).
vnr_add_test(tasn_codec_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tasn_codec_test.cpp LIBS vnr_unitsupport)
target_compile_definitions(tasn_codec_test PRIVATE VNR_ASN1_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data/asn1")
