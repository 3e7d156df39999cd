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

// Why a number cannot be an integer of type `Value`; unset when it can, or when it is no number
// (the JSON library names that). The library alone would cut 1.5 to 1 and wrap 1e30.
template <typename Value>
std::optional<std::string> WholeNumberProblem(const Json& arg) {
  bool inRange = true;
  if (arg.is_number_unsigned()) {
    inRange = std::in_range<Value>(arg.get<uint64_t>());
  } else if (arg.is_number_integer()) {
    inRange = std::in_range<Value>(arg.get<int64_t>());
  } else if (arg.is_number_float()) {
    double value = arg.get<double>();
    if (!std::isfinite(value) || std::trunc(value) != value) {
      return fmt::format("{} is not a whole number", arg.dump());
    }
    inRange = value >= static_cast<double>(std::numeric_limits<Value>::min()) &&
              value <= static_cast<double>(std::numeric_limits<Value>::max());
  }
  if (inRange) return std::nullopt;
  return fmt::format("{} is out of range", arg.dump());
}

// A list sent as null is an empty list, for every method.
template <typename Arg>
std::decay_t<Arg> ConvertArgument(const std::string& method, const Json& args, size_t index) {
  using Value = std::decay_t<Arg>;
  const Json& arg = args.at(index);
  if constexpr (IsList<Value>::value) {
    if (arg.is_null()) return Value{};
  }
  if constexpr (std::is_integral_v<Value> && !std::is_same_v<Value, bool>) {
    if (std::optional<std::string> problem = WholeNumberProblem<Value>(arg)) {
      throw CallError{CallFailure::kBadRequest,
                      fmt::format("argument {} of {} is invalid: {}", index + 1, method, *problem)};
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

template <typename... Args, size_t... I>
std::tuple<std::decay_t<Args>...> ConvertArguments(const std::string& method, const Json& args,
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
