// Binds a plain service function `R fn(App&, Args...)` to the method table: checks the argument
// count, converts each JSON argument with nlohmann's from_json, and turns the result (a value,
// Result<T> or Status) into the JSON answer.
#pragma once

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "shell/method_registry.h"

namespace brevault {

namespace binding_detail {

template <typename T>
struct IsExpected : std::false_type {};
template <typename T>
struct IsExpected<Result<T>> : std::true_type {};

template <typename R>
CallResult ToAnswer(R&& value) {
  using Value = std::decay_t<R>;
  if constexpr (IsExpected<Value>::value) {
    if (!value) {
      CallFailure kind =
          IsRefusal(value.error()) ? CallFailure::kRefused : CallFailure::kServiceError;
      return std::unexpected(CallError{kind, value.error().message()});
    }
    if constexpr (std::is_void_v<typename Value::value_type>) {
      return Json(nullptr);
    } else {
      return Json(std::move(*value));
    }
  } else {
    return Json(std::forward<R>(value));
  }
}

template <typename T>
struct IsList : std::false_type {};
template <typename T>
struct IsList<std::vector<T>> : std::true_type {};

// How an argument is held until the call: a JSON value stays where the request put it, since a
// copy of a value the caller nested deeply would recurse as deep; any other is converted.
template <typename Arg>
using Held =
    std::conditional_t<std::is_same_v<std::decay_t<Arg>, Json>, const Json&, std::decay_t<Arg>>;

// A list sent as null is an empty list, for every method.
template <typename Arg>
Held<Arg> ConvertArgument(const std::string& method, const Json& args, size_t index) {
  using Value = std::decay_t<Arg>;
  const Json& arg = args.at(index);
  if constexpr (std::is_same_v<Value, Json>) {
    return arg;
  } else {
    if constexpr (IsList<Value>::value) {
      if (arg.is_null()) return Value{};
    }
    if constexpr (std::is_integral_v<Value> && !std::is_same_v<Value, bool>) {
      if (std::optional<std::string> problem = WholeNumberProblem<Value>(arg)) {
        throw CallError{CallFailure::kBadRequest, fmt::format("argument {} of {} is invalid: {}",
                                                              index + 1, method, *problem)};
      }
    }
    Result<Value> converted = ReadJsonRecord<Value>([&] { return arg.get<Value>(); });
    if (!converted) {
      throw CallError{CallFailure::kBadRequest,
                      fmt::format("argument {} of {} is invalid: {}", index + 1, method,
                                  converted.error().message())};
    }
    return std::move(*converted);
  }
}

template <typename... Args, size_t... I>
std::tuple<Held<Args>...> ConvertArguments(const std::string& method, const Json& args,
                                           std::index_sequence<I...>) {
  return {ConvertArgument<Args>(method, args, I)...};
}

}  // namespace binding_detail

template <typename R, typename... Args>
void Bind(MethodRegistry& registry, const std::string& name, R (*fn)(App&, Args...)) {
  registry.Add(name, [name, fn](App& app, const Json& args) -> CallResult {
    if (!args.is_array() || args.size() != sizeof...(Args)) {
      return std::unexpected(
          CallError{CallFailure::kBadRequest,
                    fmt::format("method {} expects {} arguments, got {}", name, sizeof...(Args),
                                args.is_array() ? args.size() : 0)});
    }
    try {
      auto converted =
          binding_detail::ConvertArguments<Args...>(name, args, std::index_sequence_for<Args...>{});
      if constexpr (std::is_void_v<R>) {
        std::apply([&](auto&&... a) { fn(app, std::move(a)...); }, std::move(converted));
        return Json(nullptr);
      } else {
        return binding_detail::ToAnswer(std::apply(
            [&](auto&&... a) { return fn(app, std::move(a)...); }, std::move(converted)));
      }
    } catch (const CallError& error) {
      return std::unexpected(error);
    }
  });
}

}  // namespace brevault
