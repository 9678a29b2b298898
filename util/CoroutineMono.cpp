/*
 * Both overloads move their argument into the component's own StartCoroutine call.
 */
#include "util/CoroutineMono.h"

eng::Coroutine CoroutineMono::DoCoroutine(eng::Routine couroutine) {
    return StartCoroutine(std::move(couroutine));
}

eng::Coroutine CoroutineMono::DoCoroutine(std::shared_ptr<eng::IEnumerator> couroutine) {
    return StartCoroutine(std::move(couroutine));
}
